// Fuzzes the LV2 binding (lv2/zarn_lv2.cpp) as a host could drive it: any
// plug-in of the bundle at any usual rate, its ports connected to memory,
// left unconnected or in place, runs of any length (0 included) with any
// control values (NaN, infinities, far outside the ranges), bypass
// switched at any run, activated again now and then, and on the Time port
// atom sequences: tempo events at any frame with any tempo, and sequences
// with bytes overwritten at random (sizes that claim more than there is,
// wrong types). The reference hears the tempi tempo.h reads there. Besides the
// sanitizers' verdict, every output sample must equal, bit for bit, what
// the effect's processor driven directly gives (tests/lv2/reference.h).
// One fuzzer for the six plug-ins: the binding is the same for all.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "drive.h"
#include "fuzz_input.h"
#include "lv2_plugins.h"
#include "manifests.h"
#include "reference.h"
#include "tempo.h"

namespace {

constexpr int kLongest = 4096;
constexpr size_t kPlugins = sizeof zarn_lv2_plugins / sizeof zarn_lv2_plugins[0];

const char* manifestOf(const zarn_lv2_plugin& p) {
    for (const zarn_manifest& m : kManifests)
        for (const char* suffix : {"", "_stereo"})
            if (std::string("urn:zarn:lv2:") + m.name + suffix == p.uri) return m.text;
    std::abort();
}

struct Session {
    const zarn_lv2_plugin& plugin;
    const LV2_Descriptor* d;
    LV2_Handle h;
    lv2ref::Reference ref;
    std::vector<std::vector<float>> memory;  // per port
    std::vector<bool> connected;
    bool inPlace = false;
    int firstIn = -1, firstOut = -1;
    long at = 0;  // samples run so far

    Session(size_t index, double rate)
        : plugin(zarn_lv2_plugins[index]), d(lv2_descriptor(uint32_t(index))),
          h(d->instantiate(d, rate, "", lv2ref::hostMap().features())), ref(plugin.info(), manifestOf(plugin), rate, plugin.channels) {
        if (!h) std::abort();  // nothing fails to allocate here
        memory.assign(size_t(plugin.portCount), std::vector<float>(kLongest, 0.0f));
        connected.assign(size_t(plugin.portCount), true);
        for (int k = 0; k < plugin.portCount; ++k) {
            const zarn_lv2_port& port = plugin.ports[k];
            if (port.role == zarn_lv2_port::Time) lv2ref::writeSequence(memory[size_t(k)].data(), kBytes, {}, {});
            else if (!audio(k)) memory[size_t(k)][0] = port.fallback;
            if (port.role == zarn_lv2_port::AudioIn && firstIn < 0) firstIn = k;
            if (port.role == zarn_lv2_port::AudioOut && firstOut < 0) firstOut = k;
        }
        connectAll();
        d->activate(h);
        ref.activate();
    }
    ~Session() {
        d->deactivate(h);
        d->cleanup(h);
    }

    static constexpr size_t kBytes = sizeof(float) * kLongest;

    bool atom(int k) const { return plugin.ports[k].role == zarn_lv2_port::Time; }
    bool audio(int k) const {
        return plugin.ports[k].role == zarn_lv2_port::AudioIn || plugin.ports[k].role == zarn_lv2_port::AudioOut;
    }
    float* memoryOf(int k) {
        return inPlace && k == firstOut && firstIn >= 0 ? memory[size_t(firstIn)].data() : memory[size_t(k)].data();
    }
    void connectAll() {
        for (int k = 0; k < plugin.portCount; ++k)
            d->connect_port(h, uint32_t(k), connected[size_t(k)] ? memoryOf(k) : nullptr);
    }

    // This run's sequence for the Time port: none, tempo events and
    // Positions without one, or such a sequence with bytes overwritten;
    // returns the tempi in it, by tempo.h's reading.
    std::vector<lv2ref::Tempo> sequence(FuzzInput& in, float* memory, int n) {
        const uint8_t mode = in.byte();
        std::vector<int> positions;
        std::vector<lv2ref::Tempo> events;
        for (int e = mode % 5; e > 0; --e) {
            const int frame = in.between(-8, n + 8);
            if (in.byte() & 1) events.push_back({frame, in.value()});
            else positions.push_back(frame);
        }
        lv2ref::writeSequence(memory, kBytes, positions, events);
        if (mode >= 192) {
            uint8_t* bytes = reinterpret_cast<uint8_t*>(memory);
            for (int w = mode % 8 + 1; w > 0; --w) bytes[in.between(0, 255)] = in.byte();
        }
        std::vector<lv2ref::Tempo> tempos;
        tempo::forEachTempo(reinterpret_cast<const LV2_Atom_Sequence*>(memory), tempo::mapUris(lv2ref::hostMap().features()),
                            [&tempos, n](int64_t frame, double bpm) {
                                tempos.push_back({int(frame < -1 ? -1 : frame > n + 1 ? n + 1 : frame), bpm});
                            });
        return tempos;
    }

    void run(FuzzInput& in) {
        const int n = in.byte() < 64 ? in.between(0, 16) : std::min(blockLength(in), kLongest);
        std::map<std::string, float> controls;
        std::vector<const float*> refIn;
        std::vector<std::vector<float>> audioIn;
        std::vector<lv2ref::Tempo> tempos;
        for (int k = 0; k < plugin.portCount; ++k) {
            const zarn_lv2_port& port = plugin.ports[k];
            if (atom(k)) {
                if (connected[size_t(k)]) tempos = sequence(in, memory[size_t(k)].data(), n);
            } else if (!audio(k)) {
                if (connected[size_t(k)]) controls[port.symbol] = memory[size_t(k)][0];
            } else if (port.role == zarn_lv2_port::AudioIn) {
                const bool held = in.byte() & 1;
                audioIn.emplace_back(size_t(n > 0 ? n : 1), in.value());
                for (int i = 1; i < n && !held; ++i) audioIn.back()[size_t(i)] = in.value();
                std::memcpy(memory[size_t(k)].data(), audioIn.back().data(), sizeof(float) * size_t(n));
                refIn.push_back(connected[size_t(k)] ? audioIn.back().data() : nullptr);
            }
        }
        std::vector<std::vector<float>> expected(size_t(ref.outputs()), std::vector<float>(size_t(n > 0 ? n : 1)));
        std::vector<float*> refOut;
        for (auto& e : expected) refOut.push_back(e.data());
        d->run(h, uint32_t(n));
        ref.run(n, controls, refIn, refOut, tempos);
        for (int k = 0, j = 0; k < plugin.portCount; ++k) {
            if (plugin.ports[k].role != zarn_lv2_port::AudioOut) continue;
            const std::string difference =
                connected[size_t(k)]
                    ? lv2ref::firstDifference(memoryOf(k), expected[size_t(j)].data(), n, at, ref.nanSums(j))
                    : "";
            if (!difference.empty()) {
                std::fprintf(stderr, "%s, output %d: %s\n", plugin.uri, j, difference.c_str());
                std::abort();
            }
            ++j;
        }
        at += n;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    static const double kRates[] = {44100, 48000, 96000, 22050, 192000, 8000, 11025, 1, 10, 100};
    const size_t index = in.byte() % kPlugins;
    const uint8_t tag = in.byte();
    const double rate = tag < 200 ? kRates[tag % 10] : double(in.between(1, 400000));
    Session s(index, rate);
    const int ports = s.plugin.portCount;
    for (int op = 0; op < 256 && !in.done() && s.at < (1L << 20); ++op) {
        switch (in.byte() % 9) {
        case 0:
        case 1: {
            const int k = in.byte() % ports;
            if (!s.audio(k) && !s.atom(k)) s.memory[size_t(k)][0] = in.value();
            break;
        }
        case 2: {
            const int k = in.byte() % ports;
            s.connected[size_t(k)] = !s.connected[size_t(k)];
            s.connectAll();
            break;
        }
        case 3:
            s.inPlace = !s.inPlace;
            s.connectAll();
            break;
        case 4:
            s.d->deactivate(s.h);
            s.d->activate(s.h);
            s.ref.activate();
            break;
        default: s.run(in); break;
        }
    }
    return 0;
}
