// zarn_lv2_render: what lv2apply must write for a plug-in of the bundle,
// worked out by the effect's processor driven directly (reference.h), one
// sample per run as lv2apply runs it. The test tests/lv2/apply_test.py
// compares the two bit for bit.
//
//   zarn_lv2_render EFFECT IN.wav OUT.raw [SYMBOL VALUE]...
//
// IN.wav holds 32-bit float samples, one channel per audio input, at the
// rate the plug-in runs at; OUT.raw receives the output frames as 32-bit
// floats, native byte order. Each SYMBOL VALUE sets a control port, as
// lv2apply's "-c SYMBOL VALUE" does; the others keep their defaults.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lv2_plugins.h"
#include "manifests.h"
#include "reference.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2) fail("usage: zarn_lv2_render EFFECT IN.wav OUT.raw [SYMBOL VALUE]...");
    const std::string effect = argv[1];
    const zarn_manifest* manifest = nullptr;
    for (const zarn_manifest& m : kManifests)
        if (effect == m.name) manifest = &m;
    const zarn_plugin_info* info = nullptr;
    for (const zarn_lv2_plugin& p : zarn_lv2_plugins)
        if ("urn:zarn:lv2:" + effect == p.uri) info = &p.info();
    if (!manifest || !info) fail("no effect " + effect);

    const Sound in = readWav(argv[2]);
    lv2ref::Reference ref(*info, manifest->text, in.rate);
    if (in.channels != ref.audioInputs())
        fail(std::to_string(in.channels) + " channels for " + std::to_string(ref.audioInputs()) + " audio inputs");
    std::map<std::string, float> controls;
    for (int a = 4; a + 1 < argc; a += 2) controls[argv[a]] = float(std::strtod(argv[a + 1], nullptr));  // as lv2apply reads it

    ref.activate();
    const size_t frames = in.frames.size() / size_t(in.channels);
    std::vector<float> out(frames * size_t(ref.outputs()));
    std::vector<float> frame(size_t(in.channels)), result(size_t(ref.outputs()));
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (float& s : frame) inputs.push_back(&s);
    for (float& s : result) outputs.push_back(&s);
    for (size_t f = 0; f < frames; ++f) {
        std::memcpy(frame.data(), &in.frames[f * size_t(in.channels)], sizeof(float) * frame.size());
        ref.run(1, controls, inputs, outputs);
        std::memcpy(&out[f * result.size()], result.data(), sizeof(float) * result.size());
    }
    FILE* o = std::fopen(argv[3], "wb");
    if (!o || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size() || std::fclose(o) != 0)
        fail(std::string("cannot write ") + argv[3]);
    return 0;
}
