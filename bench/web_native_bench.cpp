// The native side of the web benchmark (bench/web_bench.py): each
// processor's compute on blocks of Web Audio's 128 frames, at its usual
// inputs, passing through and at work, built for this machine with the
// flags of every build. Prints one line per row, "<effect> <mode> <ns per
// block>", the median of interleaved rounds of CPU time.
//
//     zarn_web_native_bench RATE BLOCKS ROUNDS
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "registry.h"
#include "web_effects.h"
#include "zarn_web.h"

namespace {

double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// One row: a processor at its usual inputs, noise on its audio inputs,
// its controls at their initial values or with the working setting.
struct Row {
    std::string name, mode;
    std::vector<unsigned char> storage;
    dsp* processor;
    std::vector<std::vector<float>> in;
    std::vector<float*> inputs, outputs;
    std::vector<float> out;
    std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zarn_web_native_bench RATE BLOCKS ROUNDS\n");
        return 2;
    }
    const int rate = std::atoi(argv[1]), blocks = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
    std::vector<Row> rows;
    for (const zarn_web_effect& e : kZarnWebEffects) {
        for (const char* mode : {"pass", "work"}) {
            const zarn_plugin_info& info = e.info();
            Row r{e.name, mode, std::vector<unsigned char>(info.size + alignof(std::max_align_t)), nullptr, {}, {}, {}, {}, {}};
            void* at = r.storage.data();
            size_t space = r.storage.size();
            r.processor = info.construct(std::align(alignof(std::max_align_t), info.size, at, space));
            r.processor->init(rate);
            uint32_t seed = 12345;
            for (int k = 0; k < r.processor->getNumInputs(); ++k) {
                std::vector<float> s(kZarnWebBlock);
                for (float& x : s) {
                    seed = seed * 1664525u + 1013904223u;
                    x = e.names[k][0] ? e.usual[k] : float(int32_t(seed)) * (1.0f / 2147483648.0f);
                }
                r.in.push_back(s);
            }
            for (auto& s : r.in) r.inputs.push_back(s.data());
            r.out.resize(kZarnWebBlock);
            r.outputs.push_back(r.out.data());
            if (std::string(mode) == "work") {
                PdUI ui;
                r.processor->buildUserInterface(&ui);
                for (int c = 0; c < ui.nelems; ++c)
                    if (std::string(ui.elems[c].path).substr(std::string(ui.elems[c].path).rfind('/') + 1) == e.working)
                        *ui.elems[c].zone = e.workingValue;
            }
            rows.push_back(std::move(r));
        }
    }
    // A round untimed first, as the WebAssembly side has (its engine
    // compiles hot code again): caches warm alike.
    for (int round = -1; round < rounds; ++round)
        for (Row& r : rows) {
            const double start = cpuSeconds();
            for (int b = 0; b < blocks; ++b) r.processor->compute(kZarnWebBlock, r.inputs.data(), r.outputs.data());
            if (round >= 0) r.seconds.push_back(cpuSeconds() - start);
        }
    for (Row& r : rows) {
        std::sort(r.seconds.begin(), r.seconds.end());
        std::printf("%s %s %.1f\n", r.name.c_str(), r.mode.c_str(), 1e9 * r.seconds[r.seconds.size() / 2] / blocks);
        r.processor->~dsp();
    }
    return 0;
}
