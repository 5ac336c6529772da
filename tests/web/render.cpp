// The native side of the browser test: drives the web binding
// (web/zarn_web.cpp, built for the build machine) as the worklet
// (zarn-worklet.js) does, from the same inputs and events, and writes the
// output the browser must match bit for bit.
//
//     zarn_web_render EFFECT RATE FRAMES EVENTS OUT [AUDIO_IN ...]
//
// EVENTS holds lines "FRAME NAME BITS": from frame FRAME on, the signal
// input, control or "enabled" named NAME has the float of the hexadecimal
// BITS (as an AudioParam set for that frame). Each AUDIO_IN is a file of
// FRAMES native floats, one per audio input in order; OUT receives the
// first output's FRAMES floats. Blocks are 128 frames, split where a
// control changes its bits, as the worklet splits them.
//
// It also drives the processor directly, without the binding, over the
// same stretches, and fails unless both agree while no "enabled" event
// bypasses it: the binding adds nothing to the processor's output.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "float_bits.h"
#include "registry.h"
#include "web_effects.h"
#include "zarn_web.h"

namespace {

struct Event {
    long frame;
    std::string name;
    float value;
};

// A value's course over the render: its value at each frame.
struct Course {
    std::vector<float> values;
    void set(long from, float v) {
        for (size_t i = size_t(from); i < values.size(); ++i) values[i] = v;
    }
};

bool readFloats(const char* path, std::vector<float>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const size_t got = std::fread(out.data(), sizeof(float), out.size(), f);
    std::fclose(f);
    return got == out.size();
}

int fail(const std::string& why) {
    std::fprintf(stderr, "zarn_web_render: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return fail("usage: zarn_web_render EFFECT RATE FRAMES EVENTS OUT [AUDIO_IN ...]");
    const std::string name = argv[1];
    const float rate = std::strtof(argv[2], nullptr);
    const long frames = std::strtol(argv[3], nullptr, 10);
    int number = 0;
    while (zarn_web_effect_name(number) && name != zarn_web_effect_name(number)) ++number;
    zarn_web* x = zarn_web_create(number, rate);
    if (!x) return fail("no processor for " + name);
    const zarn_web_effect& effect = kZarnWebEffects[number];
    const int inputs = zarn_web_inputs(x);
    if (argc != 6 + effect.audioCount) return fail("one AUDIO_IN per audio input");

    // Every input's and control's course: silence, or a signal input's usual
    // value (its AudioParam's default), the controls' initial values, then
    // the events (a signal input by its name).
    std::vector<Course> in(size_t(inputs), Course{std::vector<float>(size_t(frames), 0.0f)});
    for (int k = 0; k < inputs; ++k)
        if (effect.names[k][0]) in[size_t(k)].values.assign(size_t(frames), effect.usual[k]);
    for (int a = 0; a < effect.audioCount; ++a)
        if (!readFloats(argv[6 + a], in[size_t(effect.audio[a])].values)) return fail(std::string("cannot read ") + argv[6 + a]);
    std::map<std::string, Course*> byName;
    std::vector<Course> controls(size_t(zarn_web_control_count(x)));
    for (int c = 0; c < zarn_web_control_count(x); ++c) {
        controls[size_t(c)].values.assign(size_t(frames), zarn_web_control(x, c));
        byName[zarn_web_control_name(x, c)] = &controls[size_t(c)];
    }
    Course enabled{std::vector<float>(size_t(frames), 1.0f)};
    byName["enabled"] = &enabled;
    bool bypassed = false;
    FILE* ev = std::fopen(argv[4], "r");
    if (!ev) return fail(std::string("cannot read ") + argv[4]);
    long frame;
    char word[64];
    uint32_t bits;
    while (std::fscanf(ev, "%ld %63s %" SCNx32, &frame, word, &bits) == 3) {
        Course* course = nullptr;
        if (byName.count(word)) course = byName[word];
        for (int k = 0; k < inputs && !course; ++k)
            if (effect.names[k][0] && effect.names[k] == std::string(word)) course = &in[size_t(k)];
        if (!course) return fail(std::string("no input or control ") + word);
        course->set(frame, fromBits(bits));
        bypassed = bypassed || course == &enabled;
    }
    std::fclose(ev);

    // The processor alone, driven directly beside the binding.
    const zarn_plugin_info& info = effect.info();
    std::vector<unsigned char> storage(info.size + alignof(std::max_align_t));
    void* aligned = storage.data() + (alignof(std::max_align_t) - reinterpret_cast<uintptr_t>(storage.data()) % alignof(std::max_align_t)) % alignof(std::max_align_t);
    dsp* direct = info.construct(aligned);
    direct->init(int(rate));
    PdUI ui;
    direct->buildUserInterface(&ui);
    std::vector<float> directOut(static_cast<size_t>(frames));

    std::vector<float> out(static_cast<size_t>(frames));
    for (long start = 0; start < frames; start += kZarnWebBlock) {
        const int length = int(std::min<long>(kZarnWebBlock, frames - start));
        for (int k = 0; k < inputs; ++k)
            std::memcpy(zarn_web_input(x, k), in[size_t(k)].values.data() + start, sizeof(float) * size_t(length));
        for (int from = 0; from < length;) {
            const size_t at = size_t(start + from);
            for (int c = 0; c < int(controls.size()); ++c) {
                zarn_web_set_control(x, c, controls[size_t(c)].values[at]);
                *ui.elems[c].zone = controls[size_t(c)].values[at];
            }
            zarn_web_set_enabled(x, enabled.values[at]);
            int to = from + 1;
            auto steady = [&](const Course& course) { return sameBits(course.values[size_t(start + to)], course.values[at]); };
            while (to < length) {
                bool same = steady(enabled);
                for (const Course& c : controls) same = same && steady(c);
                if (!same) break;
                ++to;
            }
            zarn_web_process(x, from, to - from);
            std::vector<float*> directIn, directOuts = {directOut.data() + at};
            for (int k = 0; k < inputs; ++k) directIn.push_back(in[size_t(k)].values.data() + at);
            direct->compute(to - from, directIn.data(), directOuts.data());
            from = to;
        }
        std::memcpy(out.data() + start, zarn_web_output(x, 0), sizeof(float) * size_t(length));
    }
    direct->~dsp();
    zarn_web_destroy(x);
    if (!bypassed)
        for (long i = 0; i < frames; ++i)
            if (!sameBits(out[size_t(i)], directOut[size_t(i)]))
                return fail("the binding's output differs from the processor's at frame " + std::to_string(i));
    FILE* o = std::fopen(argv[5], "wb");
    if (!o || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size() || std::fclose(o) != 0)
        return fail(std::string("cannot write ") + argv[5]);
    return 0;
}
