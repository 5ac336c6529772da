// zarn_lv2_bench: the cost of one LV2 plug-in's run, found by URI on the
// LV2 path and loaded through liblilv as a DAW loads it, with control
// values of our choosing. lv2bench (lilv-utils) times every plug-in at its
// defaults only, on silence; this host sets the controls that put a
// plug-in to work ("trig" on, a peer's mode), feeds it noise and times it
// in CPU time.
//
//     zarn_lv2_bench [--block N] [--frames N] [--rate HZ] [--restart SYMBOL]
//                    [--tempo BPM] URI [SYMBOL=VALUE ...]
//
// Every input control port takes its default (else its minimum, else its
// maximum, else 0, as lv2bench does) unless named; every audio or CV port
// gets a block of its own, the inputs white noise; atom ports get an empty
// sequence in and room for one out. With --restart, the named control goes
// back to its default for one run once every second of audio and then to
// its value again, as a performer's "trig" restarts an effect. With
// --tempo, every atom input holds in each run one time:Position event at
// its first frame with that tempo (time:beatsPerMinute), as a host that
// sends its transport every cycle gives it. After runs
// for a tenth of the frames that are not timed, it runs the frames in
// blocks and prints one line: CPU ns per block, wall ns per block, audio
// inputs, audio outputs.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "zarn_lv2_bench: %s\n", why.c_str());
    std::exit(1);
}

// The URIDs the plug-in asks for, numbered from 1.
std::vector<std::string>& uris() {
    static std::vector<std::string> all;
    return all;
}
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < uris().size(); ++i)
        if (uris()[i] == uri) return LV2_URID(i + 1);
    uris().push_back(uri);
    return LV2_URID(uris().size());
}
const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID urid) {
    return urid >= 1 && urid <= uris().size() ? uris()[urid - 1].c_str() : nullptr;
}

double seconds(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A number from the command line, all of it.
double number(const char* text, const char* what) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!*text || *end || !std::isfinite(value)) fail(std::string(what) + ": not a number: " + text);
    return value;
}

constexpr uint32_t kAtomCapacity = 8192;  // bytes of an atom port's buffer

// A sequence of one time:Position event at frame 0 that holds a tempo.
struct TempoSequence {
    LV2_Atom_Sequence head;
    LV2_Atom_Event event;
    LV2_Atom_Object_Body position;
    LV2_Atom_Property_Body bpm;
    float value;
    uint32_t pad;
};

void writeTempo(void* to, float bpm) {
    TempoSequence s{};
    s.head.atom = {sizeof s - sizeof(LV2_Atom), mapUri(nullptr, LV2_ATOM__Sequence)};
    s.event.body = {offsetof(TempoSequence, pad) - offsetof(TempoSequence, position),
                    mapUri(nullptr, LV2_ATOM__Object)};
    s.position.otype = mapUri(nullptr, LV2_TIME__Position);
    s.bpm.key = mapUri(nullptr, LV2_TIME__beatsPerMinute);
    s.bpm.value = {sizeof(float), mapUri(nullptr, LV2_ATOM__Float)};
    s.value = bpm;
    std::memcpy(to, &s, sizeof s);
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t block = 64;
    uint64_t frames = 48000 * 10;
    double rate = 48000;
    std::string restart, uri;
    float tempo = 0;  // 0: no time:Position events
    std::map<std::string, float> settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "--block" && valued) block = uint32_t(number(argv[++i], "--block"));
        else if (arg == "--frames" && valued) frames = uint64_t(number(argv[++i], "--frames"));
        else if (arg == "--rate" && valued) rate = number(argv[++i], "--rate");
        else if (arg == "--restart" && valued) restart = argv[++i];
        else if (arg == "--tempo" && valued) tempo = float(number(argv[++i], "--tempo"));
        else if (uri.empty() && arg.compare(0, 2, "--") != 0) uri = arg;
        else if (!uri.empty() && arg.find('=') != std::string::npos)
            settings[arg.substr(0, arg.find('='))] = float(number(arg.c_str() + arg.find('=') + 1, arg.c_str()));
        else fail("usage: zarn_lv2_bench [--block N] [--frames N] [--rate HZ] [--restart SYMBOL] [--tempo BPM] URI "
                  "[SYMBOL=VALUE ...]");
    }
    if (uri.empty() || block < 1 || frames < block || !(rate > 0)) fail("a URI, a block of 1 or more, frames for a block");

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uriNode = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    if (!plugin) fail(uri + ": no such plug-in on the LV2 path (LV2_PATH)");

    LV2_URID_Map map{nullptr, mapUri};
    LV2_URID_Unmap unmap{nullptr, unmapUri};
    const LV2_Feature mapFeature{LV2_URID__map, &map}, unmapFeature{LV2_URID__unmap, &unmap};
    const LV2_Feature* const features[] = {&mapFeature, &unmapFeature, nullptr};
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH (nodes, i, required) {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        if (feature != LV2_URID__map && feature != LV2_URID__unmap) fail(uri + " needs " + feature);
    }
    lilv_nodes_free(required);

    LilvInstance* instance = lilv_plugin_instantiate(plugin, rate, features);
    if (!instance) fail(uri + ": no instance");

    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* cvClass = lilv_new_uri(world, LV2_CORE__CVPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    std::vector<float> mins(ports), maxes(ports), defaults(ports);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxes.data(), defaults.data());

    std::vector<float> values(ports, 0.0f);  // every control port's value
    std::vector<std::vector<float>> audio(ports);
    std::vector<std::vector<uint64_t>> atoms(ports);  // 8-byte aligned, as atoms must be
    std::vector<uint32_t> atomOutputs;
    float* restarting = nullptr;
    float restartDefault = 0, restartValue = 0;
    int audioIn = 0, audioOut = 0;
    uint32_t seed = 12345;
    const LV2_URID sequenceType = mapUri(nullptr, LV2_ATOM__Sequence);
    const LV2_URID chunkType = mapUri(nullptr, LV2_ATOM__Chunk);
    for (uint32_t k = 0; k < ports; ++k) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, k);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        const bool input = lilv_port_is_a(plugin, port, inputClass);
        void* data = nullptr;
        if (lilv_port_is_a(plugin, port, controlClass)) {
            float& v = values[k];
            v = !std::isnan(defaults[k]) ? defaults[k] : !std::isnan(mins[k]) ? mins[k]
                : !std::isnan(maxes[k])  ? maxes[k] : 0.0f;
            const float initial = v;
            auto named = settings.find(symbol);
            if (named != settings.end()) {
                if (!input) fail(uri + ": " + symbol + " is an output");
                v = named->second;
                settings.erase(named);
            }
            if (symbol == restart) {
                restarting = &v;
                restartDefault = initial;
                restartValue = v;
            }
            data = &v;
        } else if (lilv_port_is_a(plugin, port, audioClass) || lilv_port_is_a(plugin, port, cvClass)) {
            audio[k].assign(block, 0.0f);
            if (input) {
                for (float& x : audio[k]) {
                    seed = seed * 1664525u + 1013904223u;
                    x = float(int32_t(seed)) * (1.0f / 2147483648.0f);
                }
            }
            (input ? audioIn : audioOut) += lilv_port_is_a(plugin, port, audioClass);
            data = audio[k].data();
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            atoms[k].assign((sizeof(LV2_Atom_Sequence) + kAtomCapacity) / 8, 0);
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms[k].data());
            seq->atom.size = input ? sizeof(LV2_Atom_Sequence_Body) : kAtomCapacity;
            seq->atom.type = input ? sequenceType : chunkType;
            if (input && tempo > 0) writeTempo(seq, tempo);
            if (!input) atomOutputs.push_back(k);
            data = seq;
        } else if (!lilv_port_has_property(plugin, port, optional)) {
            fail(uri + ": port " + symbol + " is of a kind this host does not connect");
        }
        lilv_instance_connect_port(instance, k, data);
    }
    if (!settings.empty()) fail(uri + ": no input control " + settings.begin()->first);
    if (!restart.empty() && !restarting) fail(uri + ": no control " + restart + " to restart");

    // One run of the block; an atom output gets its room back first, as a
    // host gives it before every run.
    const uint64_t restartBlocks = std::max<uint64_t>(1, uint64_t(rate) / block);
    uint64_t runs = 0;
    auto runBlock = [&]() {
        for (uint32_t k : atomOutputs) reinterpret_cast<LV2_Atom*>(atoms[k].data())->size = kAtomCapacity;
        if (restarting) {
            const uint64_t phase = runs % restartBlocks;
            if (phase == 0) *restarting = restartDefault;
            else if (phase == 1) *restarting = restartValue;
        }
        ++runs;
        lilv_instance_run(instance, block);
    };

    lilv_instance_activate(instance);
    const uint64_t blocks = frames / block;
    for (uint64_t b = 0; b < blocks / 10; ++b) runBlock();
    const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
    for (uint64_t b = 0; b < blocks; ++b) runBlock();
    const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, wall = seconds(CLOCK_MONOTONIC) - wall0;
    lilv_instance_deactivate(instance);
    std::printf("%.3f %.3f %d %d\n", cpu * 1e9 / double(blocks), wall * 1e9 / double(blocks), audioIn, audioOut);

    lilv_instance_free(instance);
    for (LilvNode* n : {inputClass, controlClass, audioClass, cvClass, atomClass, optional, uriNode}) lilv_node_free(n);
    lilv_world_free(world);
    return 0;
}
