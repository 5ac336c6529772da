// The table of cases that every LV2 test host runs, and the driver that
// runs one: it drives an instance of a plug-in through its descriptor, as a
// host does (connect_port, activate, run, in any order LV2 allows), and the
// reference (reference.h) with the same runs, and compares every output
// sample bit for bit. The test host on liblilv (host_test.cpp) gets the
// instance from the built bundle; the binding's own test (binding_test.cpp)
// from the binding linked in, so that the sanitizers see it.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "reference.h"

namespace lv2ref {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One call of run and what comes before it. Settings name ports by symbol;
// those a plug-in does not have are passed over, so that one table serves
// every plug-in.
struct Step {
    int length;
    std::vector<std::pair<std::string, float>> set = {};  // control values from this run on
    std::vector<std::string> unplug = {};  // ports left unconnected from this run on
    std::vector<std::string> plug = {};    // ports connected again
    bool reconnect = false;  // every port connected to fresh memory
    bool inPlace = false;    // from this run on the first output shares an audio input's memory (Case::sharedInput)
    bool notInPlace = false;
    bool activate = false;   // deactivate and activate before this run
    std::vector<Tempo> tempo = {};  // time:Position events with a tempo, in this run
    std::vector<int> positions = {};  // frames of time:Position events without one
};

struct Case {
    std::string name;
    double rate;
    std::vector<Step> steps;
    bool hostileAudio = false;  // NaN, infinities, huge and tiny samples in the audio
    std::vector<std::string> sharedInput = {};  // in place, the audio input whose memory the output
                                                // shares: the first of these the plug-in has, else
                                                // its first audio input
};

// Run lengths 1 to 8192 that change from call to call, from a fixed seed.
inline std::vector<Step> changingLengths(int runs, unsigned seed, int longest) {
    std::vector<Step> steps;
    for (int r = 0; r < runs; ++r) {
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 8) % 8;
        const int length = pick < 3 ? int((seed >> 12) % 17)
                         : pick < 7 ? int((seed >> 12) % 600) + 1
                                    : int((seed >> 12) % unsigned(longest)) + 1;
        steps.push_back({length});
    }
    return steps;
}

// Every working control on, as a performer would switch them: "trig" for
// most effects, "sel" 3 for gl_switch~.
inline std::vector<std::pair<std::string, float>> working(float trig = 1, float sel = 3) {
    return {{"trig", trig}, {"sel", sel}};
}

inline std::vector<Case> makeCases() {
    std::vector<Case> all;
    {
        Case c{"steady_blocks_of_64", 44100, {}};
        c.steps.push_back({64, working()});
        for (int r = 0; r < 200; ++r) c.steps.push_back({64});
        all.push_back(c);
    }
    {
        Case c{"lengths_1_to_8192", 48000, {}};
        const int lengths[] = {1, 2, 3, 7, 63, 64, 65, 255, 256, 257, 511, 1000, 4095, 4096, 4097, 8191, 8192, 0, 1};
        bool on = true;
        for (int n : lengths) {
            c.steps.push_back({n, working(on ? 1.0f : 0.0f, on ? 3.0f : 1.0f)});
            on = !on;
        }
        all.push_back(c);
    }
    {
        Case c{"changing_lengths_and_controls", 44100, changingLengths(300, 7, 8192)};
        for (size_t r = 0; r < c.steps.size(); r += 7)
            c.steps[r].set = {{"trig", float(r / 7 % 2)}, {"sel", float(r % 5)}, {"speed", 0.5f + float(r % 11) * 0.25f},
                              {"pw", float(r % 10) / 9}, {"gap_amt", float(r % 4) / 3}, {"sync", float(r / 14 % 2)},
                              {"length_ms", float(100 + 37 * r) / 44.1f}, {"length_note", float(r % 21)},
                              {"period_ms", float(10 + 53 * r) / 44.1f}, {"period_note", float(r / 3 % 21)},
                              {"hold", float(2 + r % 9)}, {"step", 0.001f * float(1 + r % 50)}};
        all.push_back(c);
    }
    {
        // Off and on again between runs: crossfades that end inside a run,
        // a switch back during one, a crossfade spanning many runs.
        Case c{"enabled_off_and_on", 44100, changingLengths(160, 11, 2000)};
        c.steps[0].set = working();
        const std::pair<int, float> switches[] = {{10, 0}, {30, 1}, {33, 0}, {34, 1}, {60, 0}, {61, -1}, {90, 1},
                                                  {91, 0}, {120, 1}, {121, 1}, {140, 0}};
        for (auto [run, value] : switches) c.steps[size_t(run)].set.push_back({"enabled", value});
        all.push_back(c);
    }
    {
        Case c{"bypassed_from_the_start", 22050, {}};
        c.steps.push_back({100, {{"enabled", 0}, {"trig", 1}, {"sel", 2}}});
        c.steps.push_back({3000});
        c.steps.push_back({500, {{"enabled", 1}}});
        for (int r = 0; r < 12; ++r) c.steps.push_back({333});
        all.push_back(c);
    }
    {
        Case c{"in_place", 48000, changingLengths(120, 5, 4096)};
        c.steps[0].inPlace = true;
        c.steps[0].set = working();
        c.steps[20].set = {{"enabled", 0}};
        c.steps[40].set = {{"enabled", 1}};
        c.steps[41].set = {{"enabled", 0}};
        c.steps[80].set = {{"enabled", 1}, {"trig", 0}, {"sel", 4}};
        all.push_back(c);
    }
    {
        // In place on the input the effect reads (gl_switch~'s selected
        // one), so that the binding must compute into scratch: runs shorter
        // and longer than its chunks, a crossfade each way.
        Case c{"in_place_on_the_heard_input", 44100, {}};
        c.sharedInput = {"in_3"};
        const int lengths[] = {1, 255, 256, 257, 64, 1000, 4096, 17, 300, 513, 2048, 8192, 5};
        for (int n : lengths) c.steps.push_back({n});
        c.steps[0].inPlace = true;
        c.steps[0].set = working();
        c.steps[5].set = {{"enabled", 0}};
        c.steps[8].set = {{"enabled", 1}};
        all.push_back(c);
    }
    {
        // A stereo plug-in's left output on the right channel's input, whose
        // dry signal the right output passes while bypassed (for gl_switch~
        // the right channel's first input): the left output must not be
        // written before the right one has read it. Bypassed, crossfading
        // each way, a switch back during a crossfade, runs longer than a
        // chunk; on a mono plug-in the output on its first input.
        Case c{"in_place_on_the_other_channel", 44100, {}};
        c.sharedInput = {"in_r", "in_0_r"};
        const int lengths[] = {64, 300, 1000, 4096, 17, 2000, 513, 8192, 256, 700, 3000, 5000, 1};
        for (int n : lengths) c.steps.push_back({n});
        c.steps[0].inPlace = true;
        c.steps[0].set = {{"enabled", 0}, {"trig", 1}, {"sel", 0}};
        c.steps[3].set = {{"enabled", 1}};
        c.steps[6].set = {{"enabled", 0}};
        c.steps[7].set = {{"enabled", 1}};
        c.steps[9].set = {{"enabled", 0}};
        all.push_back(c);
    }
    {
        Case c{"reconnected_between_runs", 44100, changingLengths(100, 3, 3000)};
        c.steps[0].set = working();
        for (size_t r = 1; r < c.steps.size(); ++r) {
            c.steps[r].reconnect = true;
            c.steps[r].inPlace = r % 3 == 0;
            c.steps[r].notInPlace = r % 3 == 1;
        }
        c.steps[30].set = {{"enabled", 0}};
        c.steps[50].set = {{"enabled", 1}};
        all.push_back(c);
    }
    {
        Case c{"unconnected_ports", 44100, changingLengths(90, 13, 1500)};
        c.steps[0].set = working();
        c.steps[3].set = {{"sync", 0}};
        c.steps[5].set = {{"bpm", 140}};
        c.steps[10].unplug = {"trig", "sel", "hold", "step", "speed", "pw", "gap_amt", "sync", "length_note",
                              "length_ms", "period_note", "period_ms", "time", "bpm"};
        c.steps[12].tempo = {{0, 93}};
        c.steps[25].plug = {"trig", "sel", "hold", "step", "speed", "pw", "gap_amt", "sync", "length_note",
                            "length_ms", "period_note", "period_ms", "time", "bpm"};
        c.steps[30].unplug = {"enabled"};
        c.steps[31].set = {{"enabled", 0}};
        c.steps[40].plug = {"enabled"};
        c.steps[50].unplug = {"in", "in_0", "in_3"};
        c.steps[55].set = {{"enabled", 1}};
        c.steps[60].set = {{"enabled", 0}};
        c.steps[70].plug = {"in", "in_0", "in_3"};
        c.steps[72].unplug = {"out"};
        c.steps[75].plug = {"out"};
        all.push_back(c);
    }
    for (double rate : {8000.0, 11025.0, 96000.0, 192000.0}) {
        Case c{"rate_" + std::to_string(int(rate)), rate, changingLengths(80, unsigned(rate), 8192)};
        c.steps[0].set = working();
        c.steps[20].set = {{"enabled", 0}};
        c.steps[45].set = {{"enabled", 1}, {"trig", 0}};
        c.steps[60].set = working();
        all.push_back(c);
    }
    {
        // What a host may send: NaN, infinities, values far outside the
        // ranges, negative lengths; and such samples in the audio.
        Case c{"hostile_values", 44100, changingLengths(150, 17, 4096), true};
        const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -5.0f, -0.0f, 0.5f, 2.0f, 1e-40f, 3e9f};
        for (size_t r = 0; r < c.steps.size(); r += 3) {
            const float v = values[r / 3 % (sizeof values / sizeof values[0])];
            const float w = values[(r / 3 + 4) % (sizeof values / sizeof values[0])];
            c.steps[r].set = {{"trig", v}, {"sel", w}, {"speed", w}, {"pw", v}, {"gap_amt", w}, {"length_ms", v},
                              {"period_note", w}, {"sync", w}, {"hold", v}, {"step", w}};
            if (r % 9 == 0) c.steps[r].set.push_back({"enabled", v});
        }
        all.push_back(c);
    }
    {
        Case c{"activated_again", 44100, changingLengths(60, 23, 2000)};
        c.steps[0].set = working();
        c.steps[15].set = {{"enabled", 0}};
        c.steps[16].activate = true;  // in the middle of a crossfade
        c.steps[30].activate = true;
        c.steps[30].set = {{"enabled", 1}};
        c.steps[45].set = {{"enabled", 0}};
        all.push_back(c);
    }
    {
        // The host's tempo: none at first (120 BPM), a change at the start
        // of a run, in the middle of one (93 BPM, lengths that are not whole
        // samples at 44.1 kHz), several in one run, one at its last frame,
        // Positions without a tempo, and tempi no host should send; with
        // the lengths as note values and, for a while, in milliseconds.
        Case c{"tempo_from_the_host", 44100, {}};
        const int lengths[] = {512, 300, 1024, 77, 2048, 1, 4096, 256, 1000, 600, 333, 8192, 5, 700, 1500, 90};
        for (int n : lengths) c.steps.push_back({n});
        c.steps[0].set = working();
        c.steps[0].set.push_back({"length_note", 14});  // 1/16 triplet
        c.steps[0].set.push_back({"period_note", 10});   // 1/8 dotted
        c.steps[1].tempo = {{0, 93}};
        c.steps[2].tempo = {{400, 140}};
        c.steps[3].tempo = {{10, 60}, {20, 93}, {76, 180}};
        c.steps[4].positions = {100, 900};
        c.steps[4].tempo = {{1000, 93}};
        c.steps[6].tempo = {{0, 0}, {5, -120}, {9, kNaN}, {12, kInf}, {4095, 3e38f}};
        c.steps[7].tempo = {{128, 1e-30f}, {200, 120}};
        c.steps[8].set = {{"sync", 0}, {"length_ms", 37.5f}, {"period_ms", 61.3f}};
        c.steps[8].tempo = {{500, 75}};
        c.steps[9].set = {{"sync", 1}, {"length_note", 2}, {"period_note", 20}};
        c.steps[10].tempo = {{50, 93}, {30, 200}};  // out of order: the second at the first's frame
        c.steps[11].tempo = {{8000, 111}, {9000, 123}};  // the second past the run: at its end
        c.steps[12].set = {{"enabled", 0}};
        c.steps[12].tempo = {{2, 93}};
        c.steps[13].set = {{"enabled", 1}};
        c.steps[13].tempo = {{350, 146}};  // in the crossfade
        c.steps[14].activate = true;
        c.steps[14].set = {{"bpm", 93}};  // the Tempo port, as Ardour fills it
        c.steps[15].unplug = {"time"};
        c.steps[15].tempo = {{10, 60}};  // not heard: the port is unconnected
        all.push_back(c);
    }
    {
        // Hostile values on the length ports.
        Case c{"hostile_lengths", 48000, changingLengths(60, 29, 3000)};
        const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -5.0f, -0.0f, 0.5f, 20.999f, 21.0f, 3e9f, 1e-40f};
        const size_t count = sizeof values / sizeof values[0];
        c.steps[0].set = working();
        for (size_t r = 1; r < c.steps.size(); r += 2) {
            const float v = values[r / 2 % count], w = values[(r / 2 + 5) % count];
            c.steps[r].set = {{"sync", r % 4 == 1 ? w : 1.0f}, {"length_note", v}, {"period_note", w},
                              {"length_ms", w}, {"period_ms", v}, {"bpm", r % 3 ? v : w}};
        }
        all.push_back(c);
    }
    return all;
}

// The table, made once.
inline const std::vector<Case>& cases() {
    static const std::vector<Case> all = makeCases();
    return all;
}

inline const Case& caseNamed(const std::string& name) {
    for (const Case& c : cases())
        if (c.name == name) return c;
    throw std::invalid_argument("no case " + name);
}

// A test signal per audio input: different sounds, and with `hostile` now
// and then a sample no sound has. Made of IEEE arithmetic alone, so that
// every platform's build of a test feeds the same bits: the C libraries'
// sines differ in their last bits (glibc's and Windows'). The tone is a
// sine-like wave of a parabola per half period.
inline float sample(int input, long i, bool hostile) {
    if (hostile && i % 97 == 13) {
        const float odd[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-40f, -0.0f, 3e38f};
        return odd[(i / 97 + input) % 8];
    }
    const unsigned h = unsigned(i) * 2654435761u + unsigned(input) * 40503u;
    const float noise = float(h >> 8) / 16777216.0f - 0.5f;
    const long period = 628 / (input + 1);
    const float t = 2.0f * float(i % period) / float(period);  // 0 to 2 over a period
    const float tone = t < 1.0f ? 4.0f * t * (1.0f - t) : -4.0f * (t - 1.0f) * (2.0f - t);
    return 0.5f * tone + 0.25f * noise;
}

// The host's urid:map: each URI its number, from 1 on. The URIs of atoms
// and time are mapped from the start, so that a plug-in mapping them at
// instantiation makes the host allocate nothing (the allocation-fault
// tests count every allocation then).
class UridMap {
public:
    UridMap() {
        for (const char* uri : {LV2_ATOM__Sequence, LV2_ATOM__frameTime, LV2_ATOM__beatTime, LV2_ATOM__Object,
                                LV2_ATOM__Blank, LV2_ATOM__Float, LV2_ATOM__Double, LV2_ATOM__Int, LV2_ATOM__Long,
                                LV2_ATOM__Tuple, LV2_TIME__Position, LV2_TIME__beatsPerMinute, LV2_TIME__speed})
            map(this, uri);
    }

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        std::vector<std::string>& uris = static_cast<UridMap*>(handle)->uris_;
        for (size_t k = 0; k < uris.size(); ++k)
            if (uris[k] == uri) return LV2_URID(k + 1);
        uris.push_back(uri);
        return LV2_URID(uris.size());
    }
    LV2_URID operator()(const char* uri) { return map(this, uri); }

    // The features a host offers an instance: urid:map.
    const LV2_Feature* const* features() { return features_; }

private:
    std::vector<std::string> uris_;
    LV2_URID_Map map_{this, map};
    LV2_Feature feature_{LV2_URID__map, &map_};
    const LV2_Feature* features_[2] = {&feature_, nullptr};
};

inline UridMap& hostMap() {
    static UridMap map;
    return map;
}

// Writes into `memory` (of `bytes`) an atom sequence in audio frames: a
// time:Position event with time:speed 1 at each of `positions`, then one
// with time:beatsPerMinute as an atom:Float too for each of `tempos`, in
// the order given, as a host sends them.
inline void writeSequence(void* memory, size_t bytes, const std::vector<int>& positions,
                          const std::vector<Tempo>& tempos) {
    UridMap& id = hostMap();
    std::vector<uint8_t> out(sizeof(LV2_Atom_Sequence));
    auto put = [&out](const void* what, size_t size) {
        const uint8_t* b = static_cast<const uint8_t*>(what);
        out.insert(out.end(), b, b + size);
    };
    auto event = [&](int frame, bool withTempo, float bpm) {
        struct Property {
            LV2_Atom_Property_Body head;
            float value;
            uint32_t pad;
        };
        const Property speed{{id(LV2_TIME__speed), 0, {sizeof(float), id(LV2_ATOM__Float)}}, 1.0f, 0};
        const Property tempo{{id(LV2_TIME__beatsPerMinute), 0, {sizeof(float), id(LV2_ATOM__Float)}}, bpm, 0};
        const LV2_Atom_Object_Body object{0, id(LV2_TIME__Position)};
        const uint32_t size = uint32_t(sizeof object + sizeof speed + (withTempo ? sizeof tempo : 0));
        LV2_Atom_Event e;
        e.time.frames = frame;
        e.body = {size, id(LV2_ATOM__Object)};
        put(&e, sizeof e);
        put(&object, sizeof object);
        put(&speed, sizeof speed);
        if (withTempo) put(&tempo, sizeof tempo);
    };
    for (int frame : positions) event(frame, false, 0);
    for (const Tempo& t : tempos) event(t.frame, true, float(t.bpm));
    LV2_Atom_Sequence head;
    head.atom = {uint32_t(out.size() - sizeof(LV2_Atom)), id(LV2_ATOM__Sequence)};
    head.body = {0, 0};
    std::memcpy(out.data(), &head, sizeof head);
    if (out.size() > bytes) throw std::length_error("a sequence longer than the port's memory");
    std::memcpy(memory, out.data(), out.size());
}

// The plug-in under test: the ports a host sees, in index order, and how
// the host makes an instance of it at a rate, offering `features` (null
// when it cannot; it sets `descriptor` to the instance's) and frees one. `watch`, when given, sees
// what the plug-in wrote after every run: the run's number and length and
// the memory of each audio output port, in port order (the platform runner
// prints it, to compare two platforms' builds).
struct Subject {
    std::vector<PortName> ports;
    int channels = 1;  // 2: a stereo plug-in, two processors
    std::function<LV2_Handle(double rate, const LV2_Feature* const* features, const LV2_Descriptor*& descriptor)>
        instantiate;
    std::function<void(LV2_Handle)> release;
    std::function<void(size_t run, int n, const std::vector<const float*>& outputs)> watch = nullptr;
};

// Runs one case; returns "" or what went wrong.
inline std::string runCase(const Subject& s, const zarn_plugin_info& info, const std::string& manifest,
                           const Case& c) {
    Reference ref(info, manifest, c.rate, s.channels);
    // The plug-in shows the documented ports.
    const std::vector<PortName>& documented = ref.ports();
    if (documented.size() != s.ports.size()) return "not the documented number of ports";
    for (size_t k = 0; k < documented.size(); ++k)
        if (documented[k].symbol != s.ports[k].symbol || documented[k].audio != s.ports[k].audio ||
            documented[k].output != s.ports[k].output || documented[k].atom != s.ports[k].atom)
            return "port " + std::to_string(k) + " is " + s.ports[k].symbol + ", documented " + documented[k].symbol;

    const LV2_Descriptor* d = nullptr;
    LV2_Handle h = s.instantiate(c.rate, hostMap().features(), d);
    if (!h) return "instantiate failed";

    constexpr int kLongest = 8192;
    const size_t portCount = s.ports.size();
    // Two sets of memory for every port, for reconnecting.
    std::vector<std::vector<float>> memory[2];
    for (auto& set : memory) set.assign(portCount, std::vector<float>(kLongest, 0.0f));
    std::map<std::string, float> values;  // every control port's value
    for (const PortName& p : s.ports)
        if (!p.audio && !p.atom) values[p.symbol] = ref.defaultOf(p.symbol);
    std::map<std::string, bool> unplugged;
    int set = 0;
    bool inPlace = false;
    int sharedIn = -1, firstOut = -1;
    for (size_t k = 0; k < portCount; ++k) {
        if (s.ports[k].audio && !s.ports[k].output && sharedIn < 0) sharedIn = int(k);
        if (s.ports[k].audio && s.ports[k].output && firstOut < 0) firstOut = int(k);
    }
    for (auto wanted = c.sharedInput.rbegin(); wanted != c.sharedInput.rend(); ++wanted)
        for (size_t k = 0; k < portCount; ++k)
            if (s.ports[k].audio && !s.ports[k].output && s.ports[k].symbol == *wanted) sharedIn = int(k);
    auto has = [&](const std::string& symbol) {
        for (const PortName& p : s.ports)
            if (p.symbol == symbol) return true;
        return false;
    };
    auto connectAll = [&]() {
        for (size_t k = 0; k < portCount; ++k) {
            float* memoryOf = memory[set][k].data();
            if (inPlace && int(k) == firstOut) memoryOf = memory[set][size_t(sharedIn)].data();
            if (!s.ports[k].audio && !s.ports[k].atom) memoryOf[0] = values[s.ports[k].symbol];
            d->connect_port(h, uint32_t(k), unplugged[s.ports[k].symbol] ? nullptr : memoryOf);
        }
    };
    connectAll();
    d->activate(h);
    ref.activate();

    std::string problem;
    long at = 0;
    for (size_t r = 0; r < c.steps.size() && problem.empty(); ++r) {
        const Step& step = c.steps[r];
        const int n = step.length;
        if (step.activate) {
            d->deactivate(h);
            d->activate(h);
            ref.activate();
        }
        bool reconnect = step.reconnect;
        if (step.inPlace || step.notInPlace) {
            inPlace = step.inPlace;
            reconnect = true;
        }
        for (const std::string& p : step.unplug)
            if (has(p)) unplugged[p] = reconnect = true;
        for (const std::string& p : step.plug)
            if (has(p)) unplugged[p] = false, reconnect = true;
        for (auto& [symbol, value] : step.set) {
            if (!has(symbol)) continue;
            values[symbol] = value;
            // A control port's memory holds its value; the host writes it there.
            for (size_t k = 0; k < portCount; ++k)
                if (s.ports[k].symbol == symbol) memory[set][k][0] = value;
        }
        if (step.reconnect) set = 1 - set;
        if (reconnect) connectAll();

        // The audio inputs, into the plug-in's memory and the reference's.
        std::vector<std::vector<float>> audio;
        std::vector<const float*> refIn;
        std::map<std::string, float> refControls;
        int input = 0;
        std::vector<Tempo> refTempo;
        for (size_t k = 0; k < portCount; ++k) {
            const PortName& p = s.ports[k];
            if (p.atom) {
                // This run's events, heard only while the port is connected.
                writeSequence(memory[set][k].data(), sizeof(float) * memory[set][k].size(), step.positions, step.tempo);
                if (!unplugged[p.symbol]) refTempo = step.tempo;
            } else if (!p.audio) {
                if (!unplugged[p.symbol]) refControls[p.symbol] = values[p.symbol];
            } else if (!p.output) {
                audio.emplace_back(size_t(n > 0 ? n : 1));
                for (int i = 0; i < n; ++i) audio.back()[size_t(i)] = sample(input, at + i, c.hostileAudio);
                std::memcpy(memory[set][k].data(), audio.back().data(), sizeof(float) * size_t(n));
                refIn.push_back(unplugged[p.symbol] ? nullptr : audio.back().data());
                ++input;
            }
        }
        std::vector<std::vector<float>> expected(size_t(ref.outputs()), std::vector<float>(size_t(n > 0 ? n : 1)));
        std::vector<float*> refOut;
        for (auto& e : expected) refOut.push_back(e.data());
        // Marks the outputs, to see that an unconnected output's memory stays untouched.
        for (size_t k = 0; k < portCount; ++k)
            if (s.ports[k].audio && s.ports[k].output && !(inPlace && int(k) == firstOut))
                std::fill(memory[set][k].begin(), memory[set][k].begin() + n, -7.0f);

        d->run(h, uint32_t(n));
        ref.run(n, refControls, refIn, refOut, refTempo);

        // Where each audio output port's samples are.
        auto written = [&](size_t k) -> const float* {
            return (inPlace && int(k) == firstOut) ? memory[set][size_t(sharedIn)].data() : memory[set][k].data();
        };
        if (s.watch) {
            std::vector<const float*> outputs;
            for (size_t k = 0; k < portCount; ++k)
                if (s.ports[k].audio && s.ports[k].output) outputs.push_back(written(k));
            s.watch(r, n, outputs);
        }
        for (size_t k = 0, j = 0; k < portCount && problem.empty(); ++k) {
            if (!(s.ports[k].audio && s.ports[k].output)) continue;
            const float* got = written(k);
            if (unplugged[s.ports[k].symbol]) {
                for (int i = 0; i < n && problem.empty(); ++i)
                    if (memory[set][k][size_t(i)] != -7.0f) problem = "an unconnected output was written";
            } else {
                problem = firstDifference(got, expected[j].data(), n, at, ref.nanSums(int(j)));
            }
            ++j;
        }
        if (!problem.empty()) problem = "run " + std::to_string(r) + " (" + std::to_string(n) + " samples), " + problem;
        at += n;
    }
    d->deactivate(h);
    s.release(h);
    return problem;
}

}  // namespace lv2ref
