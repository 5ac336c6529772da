// The LV2 bundle's platform runner: drives one plug-in of a bundle's
// library through every case of the table (drive.h) as a host would, and
// prints the bits of every output sample of every run. Two platforms'
// builds give the same output exactly when both print the same
// (tests/platforms/compare.py compares the prints, by its rules for the
// differences of the hardware).
//
// It needs no LV2 host of the platform: it loads the library as a host
// does (dlopen on Linux, under qemu-user on ARM; LoadLibrary on Windows,
// under wine), takes the plug-in's descriptor from lv2_descriptor, and
// knows its ports from the binding's table (the bundle's Turtle shows the
// same ports, which the bundle tests check). Every run is also compared,
// bit for bit, with the effect's processor driven directly in this
// process (reference.h): a difference there fails the runner.
//
//     zarn_lv2_runner <bundle library> <plug-in>    e.g. lv2/zarn.lv2/zarn.dll gl_crush
//
// <plug-in> is an effect's name, or with "_stereo" its stereo plug-in.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drive.h"
#include "load_symbol.h"
#include "table.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// "b<run>" and the bits of every output's samples, output after output.
void printRun(size_t run, int n, const std::vector<const float*>& outputs) {
    std::string line = "b" + std::to_string(run);
    char word[12];
    for (const float* out : outputs)
        for (int i = 0; i < n; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &out[i], sizeof bits);
            std::snprintf(word, sizeof word, " %08" PRIx32, bits);
            line += word;
        }
    std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle library> <plug-in>\n", argv[0]);
        return 2;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n", as on Linux
#endif
    const lv2ref::Named plugin = lv2ref::pluginNamed(argv[2]);
    if (!plugin.effect) {
        std::fprintf(stderr, "no plug-in of this build is named %s\n", argv[2]);
        return 1;
    }
    const zarn_manifest* manifest = plugin.effect;
    const std::string uri = lv2ref::uriOf(*manifest, plugin.channels);
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const auto entry = reinterpret_cast<Entry>(loadSymbol(argv[1], "lv2_descriptor"));
    if (!entry) {
        std::fprintf(stderr, "%s: no lv2_descriptor\n", argv[1]);
        return 1;
    }
    const LV2_Descriptor* descriptor = nullptr;
    for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i)
        if (uri == d->URI) descriptor = d;
    if (!descriptor) {
        std::fprintf(stderr, "%s: no plug-in %s\n", argv[1], uri.c_str());
        return 1;
    }

    lv2ref::Subject s;
    s.channels = plugin.channels;
    s.ports = lv2ref::portsOf(lv2ref::tableEntry(uri));
    s.instantiate = [descriptor](double rate, const LV2_Feature* const* features, const LV2_Descriptor*& d) {
        d = descriptor;
        return descriptor->instantiate(descriptor, rate, "", features);
    };
    s.release = [descriptor](LV2_Handle h) { descriptor->cleanup(h); };
    s.watch = printRun;
    int failed = 0;
    for (const lv2ref::Case& c : lv2ref::cases()) {
        std::printf("case %s\n", c.name.c_str());
        const std::string problem = lv2ref::runCase(s, lv2ref::tableEntry(uri).info(), manifest->text, c);
        if (!problem.empty()) {
            std::fprintf(stderr, "%s, case %s: not the processor's output: %s\n", uri.c_str(), c.name.c_str(),
                         problem.c_str());
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
