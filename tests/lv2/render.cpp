// zarn_lv2_render: what a host must get from a plug-in of the bundle,
// worked out by the effect's processor driven directly (reference.h) with
// the host's run lengths and control changes. By default one sample per
// run, as lv2apply runs it: tests/lv2/apply_test.py compares the two bit for
// bit. With --block and --change it runs as a DAW does, in blocks split at
// each automation point (tests/lv2/ardour/ardour_test.py, against Ardour).
//
//   zarn_lv2_render [--block N [--first M]] [--change SAMPLE SYMBOL VALUE]...
//                   EFFECT IN.wav OUT.raw [SYMBOL VALUE]...
//
// EFFECT is an effect's name (gl_repeat), or with "_stereo" its stereo
// plug-in, two processors. IN.wav holds 32-bit float samples, one channel
// per audio input port, in port order, at the rate the plug-in runs at; OUT.raw receives the output frames as 32-bit
// floats, native byte order. Each SYMBOL VALUE sets a control port, as
// lv2apply's "-c SYMBOL VALUE" does; the others keep their defaults.
// --block N: runs of N samples (default 1), each starting at a multiple of
// N; with --first M the first run holds M samples (1 to N) and the others
// start at M + a multiple of N, as in an export that begins within one of
// the host's cycles. --change: from sample SAMPLE on, control port SYMBOL holds VALUE; a
// run that would cross SAMPLE ends there, and the next starts with the new
// value, as a host splits its block at an automation point.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "reference.h"
#include "table.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "zarn_lv2_render: %s\n", why.c_str());
    std::exit(1);
}

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct Sound {
    int channels = 0;
    double rate = 0;
    std::vector<float> frames;  // interleaved
};

// A WAV file of 32-bit float samples (plain or extensible format).
Sound readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        fail(path + ": not a WAV file");
    Sound s;
    bool isFloat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t size = le32(&b[at + 4]);
        const unsigned char* body = &b[at + 8];
        if (at + 8 + size > b.size()) fail(path + ": a chunk runs past the end");
        if (!std::memcmp(&b[at], "fmt ", 4) && size >= 16) {
            const uint16_t format = le16(body);
            s.channels = le16(body + 2);
            s.rate = le32(body + 4);
            isFloat = le16(body + 14) == 32 && (format == 3 || (format == 0xFFFE && size >= 26 && le16(body + 24) == 3));
        } else if (!std::memcmp(&b[at], "data", 4)) {
            if (!isFloat || s.channels <= 0) fail(path + ": not 32-bit float samples");
            s.frames.resize(size / 4);
            std::memcpy(s.frames.data(), body, s.frames.size() * 4);
            return s;
        }
        at += 8 + size + (size & 1);
    }
    fail(path + ": no samples");
}

struct Change {
    long at;  // the first sample with the new value
    std::string symbol;
    float value;
};

const char* const kUsage =
    "usage: zarn_lv2_render [--block N [--first M]] [--change SAMPLE SYMBOL VALUE]... EFFECT IN.wav OUT.raw "
    "[SYMBOL VALUE]...";

}  // namespace

int main(int argc, char** argv) {
    long block = 1;
    long first = 0;  // the first run's length; 0: a whole block
    std::vector<Change> changes;
    int a = 1;
    for (; a < argc && std::strncmp(argv[a], "--", 2) == 0; ) {
        const std::string option = argv[a];
        if (option == "--block" && a + 1 < argc) {
            block = std::strtol(argv[a + 1], nullptr, 10);
            a += 2;
        } else if (option == "--first" && a + 1 < argc) {
            first = std::strtol(argv[a + 1], nullptr, 10);
            a += 2;
        } else if (option == "--change" && a + 3 < argc) {
            changes.push_back({std::strtol(argv[a + 1], nullptr, 10), argv[a + 2],
                               float(std::strtod(argv[a + 3], nullptr))});
            a += 4;
        } else {
            fail(kUsage);
        }
    }
    if (block < 1) fail("--block: a run holds at least one sample");
    if (first == 0) first = block;
    if (first < 1 || first > block) fail("--first: the first run holds 1 to --block samples");
    std::stable_sort(changes.begin(), changes.end(), [](const Change& x, const Change& y) { return x.at < y.at; });
    if (argc - a < 3 || (argc - a) % 2 == 0) fail(kUsage);
    const lv2ref::Named plugin = lv2ref::pluginNamed(argv[a]);
    const zarn_plugin_info* info = plugin.effect ? lv2ref::processorOf(lv2ref::uriOf(*plugin.effect)) : nullptr;
    if (!info) fail(std::string("no plug-in ") + argv[a]);

    const Sound in = readWav(argv[a + 1]);
    lv2ref::Reference ref(*info, plugin.effect->text, in.rate, plugin.channels);
    if (in.channels != ref.audioInputs())
        fail(std::to_string(in.channels) + " channels for " + std::to_string(ref.audioInputs()) + " audio inputs");
    std::map<std::string, float> controls;
    for (int c = a + 3; c + 1 < argc; c += 2)
        controls[argv[c]] = float(std::strtod(argv[c + 1], nullptr));  // as lv2apply reads it

    // Each channel, and each output, in a buffer of its own.
    const size_t frames = in.frames.size() / size_t(in.channels);
    std::vector<std::vector<float>> channels(size_t(in.channels), std::vector<float>(frames));
    std::vector<std::vector<float>> results(size_t(ref.outputs()), std::vector<float>(frames));
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels.size(); ++c) channels[c][f] = in.frames[f * channels.size() + c];

    ref.activate();
    std::vector<const float*> inputs(channels.size());
    std::vector<float*> outputs(results.size());
    size_t next = 0;  // the first change not yet made
    for (size_t f = 0; f < frames;) {
        for (; next < changes.size() && changes[next].at <= long(f); ++next)
            controls[changes[next].symbol] = changes[next].value;
        // the next run's start: the first run's end, then every block on
        const size_t b = size_t(block), m = size_t(first);
        size_t end = std::min(frames, f < m ? m : m + ((f - m) / b + 1) * b);
        if (next < changes.size() && changes[next].at < long(end)) end = size_t(changes[next].at);
        for (size_t c = 0; c < channels.size(); ++c) inputs[c] = channels[c].data() + f;
        for (size_t j = 0; j < results.size(); ++j) outputs[j] = results[j].data() + f;
        ref.run(int(end - f), controls, inputs, outputs);
        f = end;
    }

    std::vector<float> out(frames * results.size());
    for (size_t f = 0; f < frames; ++f)
        for (size_t j = 0; j < results.size(); ++j) out[f * results.size() + j] = results[j][f];
    FILE* o = std::fopen(argv[a + 2], "wb");
    if (!o || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size() || std::fclose(o) != 0)
        fail(std::string("cannot write ") + argv[a + 2]);
    return 0;
}
