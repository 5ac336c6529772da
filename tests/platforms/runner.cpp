// Drives one plug-in file through a table of cases as Pd would and prints
// every console and outlet line and the bits of every output sample.
//
// Built natively, it loads a Linux plug-in with dlopen and the plug-in
// finds Pd's functions in this executable (the stand-in host is linked in
// and its symbols exported). Built with MinGW, it loads a Windows plug-in
// with LoadLibrary and the plug-in finds them in the stand-in pd.dll. The
// two builds of a plug-in behave alike exactly when both print the same.
// Built for ARM, it runs under qemu-user and loads an ARM plug-in. Built
// for Pd with 64-bit samples, it feeds and reads doubles; a sample that is
// a float's value prints as the float's bits, so that its output reads as
// the 32-bit build's where the values are equal.
//
//     zarn_runner [--default-mode] <plug-in file>      e.g. zarn/gl_name~.l_amd64
//
// Each case runs in Pd's floating-point mode (below), or with
// --default-mode in the CPU's default one. Built as WebAssembly (under
// Node.js) it has no loader: the plug-ins are linked in, and its dlopen and
// dlsym (tests/web/linked_symbols.cpp) find their setup entries by name.
//
// Every effect runs the common cases, made from its manifest (generated
// manifests.h) and the controls its object reports, then its own cases
// (cases/<effect>.cpp, runner_cases.h). A plug-in of no effect of this
// build, or of one without cases of its own, fails.

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "float_bits.h"
#include "host.h"
#include "load_symbol.h"
#include "manifest.h"
#include "manifests.h"
#include "runner_cases.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace runner {
namespace {

// Every effect's own cases, filed before main runs.
std::vector<std::pair<std::string, CaseList>>& filedCases() {
    static std::vector<std::pair<std::string, CaseList>> filed;
    return filed;
}

}  // namespace

bool addEffectCases(const char* effect, CaseList cases) {
    filedCases().emplace_back(effect, cases);
    return true;
}

CaseList effectCases(const std::string& effect) {
    for (const auto& [name, cases] : filedCases())
        if (name == effect) return cases;
    return nullptr;
}

}  // namespace runner

namespace {

using namespace runner;

// ------------------------------------------------------------ plug-in file

using SetupEntry = void (*)(void);

SetupEntry loadSetupEntry(const std::string& path, const std::string& entry) {
    return reinterpret_cast<SetupEntry>(loadSymbol(path, entry));
}

// The manifest of the effect named `effect`, or null if this build has none.
const zarn_manifest* manifestOf(const std::string& effect) {
    for (const zarn_manifest& m : kManifests)
        if (effect == m.name) return &m;
    return nullptr;
}

// "dir/gl_name~.l_amd64" -> "gl_name"
std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find('~'));
}

// ------------------------------------------------------------------ effect

// A control as the object reports it on a bang:
// "outlet 0: <kind> <path> <value> <initial> <min> <max> <step>".
struct Control {
    std::string path;   // "/gl-name/label"
    std::string label;  // its last part, the shortest name a message may use
    float init, min, max;
};

// The controls of the class, read from an object of its own: its registry
// as the frame reports it to a patch.
std::vector<Control> readControls(t_class* cls) {
    t_object* x = host_create(cls, 0, nullptr);
    host_log_clear();
    host_send(x, gensym("bang"), 0, nullptr);
    std::vector<Control> controls;
    for (int i = 0; i < host_log_count(); ++i) {
        char kind[32], path[256];
        float value, init, min, max, step;
        if (std::sscanf(host_log_line(i), "outlet 0: %31s %255s %f %f %f %f %f", kind, path, &value, &init,
                        &min, &max, &step) != 7)
            continue;
        const std::string p = path;
        controls.push_back({p, p.substr(p.rfind('/') + 1), init, min, max});
    }
    host_destroy(x);
    host_log_clear();
    return controls;
}

// What the runner knows of the effect: its manifest (signal inputs, the
// setting that puts it to work) and its controls.
struct Effect {
    Manifest manifest;
    std::vector<Control> controls;

    const Control* working() const {
        for (const Control& c : controls)
            if (c.label == manifest.effectSelector) return &c;
        return nullptr;
    }

    // The inputs the common cases feed: each length or step at its usual
    // value, the audio inputs from these sources in turn.
    std::vector<Source> usualInputs() const {
        static const Source audio[] = {noise, ramp, tenths, tiny, falling};
        std::vector<Source> inputs;
        size_t audioInputs = 0;
        for (const ManifestInput& in : manifest.inputs) {
            const float usual = in.value;
            if (in.kind == "audio") inputs.push_back(audio[audioInputs++ % 5]);
            else inputs.push_back([usual](long) { return usual; });
        }
        return inputs;
    }

    // A setting of `c` off its initial value: the working setting for the
    // control that puts the effect to work, 0.3 of the way through the range
    // for the others (0.7 where that is the initial value).
    float offSetting(const Control& c) const {
        if (&c == working()) return manifest.effectValue;
        const float v = c.min + 0.3f * (c.max - c.min);
        return v != c.init ? v : c.min + 0.7f * (c.max - c.min);
    }

    // Before block `block`, every control set off its initial value: the
    // effect at work, with settings off the defaults.
    std::vector<Event> on(int block) const {
        std::vector<Event> events;
        for (const Control& c : controls) events.push_back({block, c.label, {f(offSetting(c))}});
        return events;
    }

    // Before block `block`, the working control back at its initial value.
    Event off(int block) const { return {block, working()->label, {f(working()->init)}}; }
};

// Every name of each control, right and wrong, sent to an object named
// `instance`, each followed by a question for the control's value; then
// the "active" messages.
std::vector<Event> namingMessages(const Effect& effect, const std::string& instance) {
    std::vector<Event> events = {{0, "bang", {}}};
    for (const Control& c : effect.controls) {
        const float v = effect.offSetting(c);
        std::string capital = c.label, underscored = c.label;
        capital[0] = char(std::toupper(static_cast<unsigned char>(capital[0])));
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        std::vector<Event> named = {
            {0, c.label, {s("foo")}}, {0, c.label, {f(1), f(2)}},  // bad arguments
            {0, "/" + c.label, {f(v)}},                           // not a part of the path
            {0, c.path, {f(v)}}};                                 // the path without the instance
        if (capital != c.label) named.push_back({0, capital, {f(v)}});          // names are case-sensitive
        if (underscored != c.label) named.push_back({0, underscored, {f(v)}});  // "_" is not "-"
        named.push_back({0, c.path.substr(1), {f(v)}});                         // a trailing part
        named.push_back({0, "/" + instance + c.path, {f(c.init)}});             // the whole path
        for (const Event& e : named) {
            events.push_back(e);
            events.push_back({0, c.label, {}});
        }
    }
    const std::vector<Event> active = {
        {0, "active", {}}, {0, "active", {s("foo")}}, {0, "active", {f(1), f(2)}}, {0, "", {f(0.25f)}},
        {0, "bang", {}},   {0, "active", {f(0.9f)}},  {0, "active", {}},           {0, "active", {f(-1)}},
        {0, "active", {}}, {0, "bang", {}}};
    events.insert(events.end(), active.begin(), active.end());
    return events;
}

std::vector<Event> joined(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Cases that every effect runs with its usual inputs, made from its
// controls and its manifest.
std::vector<Case> commonCases(const Effect& e) {
    const std::string firstLabel = e.controls.front().label;
    return {
        {"creation without arguments", {}, {{0, "bang", {}}}, 0, {}, false},
        {"messages, with rate and instance name", {f(48000), s("left")}, namingMessages(e, "left"), 0, {}, false},
        {"the last float and the last symbol count", {f(22050), s("a"), f(48000), s("b")},
         {{0, firstLabel, {s("x")}}, {0, "bang", {}}}, 0, {}, false},
        {"crossfades at 44100 Hz in 64-sample blocks",
         {},
         joined(joined({chain(0, 64, 44100)}, e.on(0)),
                {{10, "active", {f(0)}}, {50, "active", {f(1)}}, {60, "active", {f(1)}},
                 {140, "active", {f(0)}}, {150, "bang", {}}, {240, "active", {f(-1)}},
                 {250, "active", {}}}),
         320, {}, false},
        {"a crossfade meets a chain of long blocks",
         {f(48000)},
         joined(joined({chain(0, 128, 44100)}, e.on(0)),
                {{5, "active", {f(0)}}, chain(20, 8192, 44100), chain(22, 128, 44100),
                 {23, "active", {f(1)}}, {40, "active", {f(0)}}}),
         70, {}, false},
        {"controls set before the first chain survive it",
         {},
         joined(e.on(0), {{0, "active", {f(0)}}, chain(0, 64, 48000), {1, "bang", {}}, {80, "active", {f(1)}}}),
         160, {}, false},
        {"crossfades over values near zero, where flushing shows",
         {},
         joined(joined({chain(0, 64, 44100)}, e.on(0)), {{2, "active", {f(0)}}, e.off(40), {80, "active", {f(1)}}}),
         160, {tiny}, false},
        {"infinities and NaN through crossfades",
         {},
         joined(joined({chain(0, 64, 44100)}, e.on(0)), {{5, "active", {f(0)}}, {80, "active", {f(1)}}}),
         160, {nonFinite}, false},
        {"output in the memory of an input",
         {},
         joined(joined({chain(0, 64, 44100)}, e.on(2)), {{20, "active", {f(0)}}, {100, "active", {f(1)}}}),
         140, {}, true},
        // Each channel its own processor: the inputs of 3, 1, 2 ... channels
        // (an input of fewer reused cyclically), then of 5 and 2.
        {"multichannel signals, and their channel counts changing",
         {},
         joined(joined({chain(0, 64, 44100, {3, 1, 2})}, e.on(2)),
                {{20, "active", {f(0)}}, chain(30, 64, 44100, {5, 2}), {50, "active", {f(1)}},
                 chain(70, 64, 44100, {2})}),
         140, {}, false},
        {"multichannel output in the memory of an input",
         {},
         joined(joined({chain(0, 64, 44100, {2, 3})}, e.on(2)), {{20, "active", {f(0)}}, {100, "active", {f(1)}}}),
         140, {}, true},
    };
}

// --------------------------------------------------------------- printing

void printLog() {
    for (int i = 0; i < host_log_count(); ++i) std::printf("%s\n", host_log_line(i));
    host_log_clear();
}

void printArgs(const std::vector<Arg>& args) {
    for (const Arg& a : args) {
        uint32_t bits;
        std::memcpy(&bits, &a.value, sizeof bits);
        if (a.symbol) std::printf(" %s", a.symbol);
        else std::printf(" #%08" PRIx32, bits);
    }
}

// A sample prints as the bits of the float of its value; only a double that
// holds no float's value prints as "d" and its own bits. (A NaN counts as
// a float's when its sign and leading payload bits survive the round trip.)
void appendSample(std::string& line, t_sample value) {
    const float narrowed = float(value);
    const t_sample back = narrowed;
    char word[24];
    if (std::memcmp(&back, &value, sizeof value) == 0) {
        uint32_t bits;
        std::memcpy(&bits, &narrowed, sizeof bits);
        std::snprintf(word, sizeof word, " %08" PRIx32, bits);
    } else {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        std::snprintf(word, sizeof word, " d%016" PRIx64, bits);
    }
    line += word;
}

void printBlock(int block, const std::vector<t_sample*>& outputs, int n) {
    std::string line = "b" + std::to_string(block);
    for (t_sample* out : outputs)
        for (int i = 0; i < n; ++i) appendSample(line, out[i]);
    std::printf("%s\n", line.c_str());
}

// --------------------------------------------------------------- running

// Pd runs its audio with subnormal inputs and results flushed to zero, all
// exceptions masked and rounding to nearest: Debian links Pd with
// -ffast-math, whose start-up code switches on the CPU's flush mode on
// every architecture. Each case sets that mode here rather than inherit
// whatever the process started with. Only the mode bits count: sticky
// exception flags tell which operations ran, not how they rounded.
#if defined(__x86_64__) || defined(_M_X64)
// MXCSR: exceptions masked and rounding to nearest (the power-on value),
// for Pd with FTZ (bit 15) and DAZ (bit 6); the low six bits are flags.
using ModeBits = uint32_t;
constexpr ModeBits kDefaultMode = 0x1F80;
constexpr ModeBits kPdMode = kDefaultMode | 0x8000 | 0x0040;
ModeBits modeBits() { return _mm_getcsr() & ~0x3Fu; }
void setMode(ModeBits mode) { _mm_setcsr(mode); }
#elif defined(__aarch64__) || defined(__arm__)
// FPCR (AArch64) and FPSCR (32-bit ARM): all zero is round to nearest with
// no traps; FZ (bit 24) flushes subnormal inputs and results. FPCR holds no
// flags; FPSCR's condition codes (bits 27 to 31) and cumulative flags (bits
// 0 to 4, 7) are not modes.
#if defined(__aarch64__)
using ModeBits = uint64_t;
constexpr ModeBits kModeMask = ~ModeBits(0);
#define READ_MODE "mrs %0, fpcr"
#define WRITE_MODE "msr fpcr, %0"
#else
using ModeBits = uint32_t;
constexpr ModeBits kModeMask = 0x07FFFF00u;
#define READ_MODE "vmrs %0, fpscr"
#define WRITE_MODE "vmsr fpscr, %0"
#endif
constexpr ModeBits kDefaultMode = 0;
constexpr ModeBits kPdMode = ModeBits(1) << 24;
ModeBits modeBits() {
    ModeBits mode;
    asm volatile(READ_MODE : "=r"(mode));
    return mode & kModeMask;
}
void setMode(ModeBits mode) { asm volatile(WRITE_MODE : : "r"(mode)); }
#elif defined(__wasm__)
// WebAssembly has one mode, the CPU's default elsewhere: round to nearest,
// subnormals kept, no traps. Pd's cannot be set.
using ModeBits = uint32_t;
constexpr ModeBits kDefaultMode = 0;
constexpr ModeBits kPdMode = 1;
ModeBits modeBits() { return kDefaultMode; }
void setMode(ModeBits) {}
#else
#error "no floating-point mode for this CPU"
#endif

// The mode by name, so that every CPU prints the same for the same mode.
std::string modeName() {
    const ModeBits mode = modeBits();
    if (mode == kPdMode) return "Pd's";
    if (mode == kDefaultMode) return "default";
    return "other " + std::to_string(mode);
}

std::vector<t_atom> atoms(const std::vector<Arg>& args) {
    std::vector<t_atom> out(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].symbol) SETSYMBOL(&out[i], gensym(args[i].symbol));
        else SETFLOAT(&out[i], args[i].value);
    }
    return out;
}

// The signals of one chain: the main inlet, the inputs, then the outputs;
// an input of several channels holds them one after another, and each
// output has room for as many channels as the widest input.
struct Chain {
    int length = 0;
    std::vector<std::vector<t_sample>> memory;
    std::vector<t_sample*> vectors;
    std::vector<int> channels;  // per signal
    std::vector<t_sample*> inputs, outputs;
    std::vector<int> inputChannels;
    int outputChannels = 1;
};

void buildChain(t_object* x, Chain& c, int length, float rate, bool sharedOutput, const std::vector<int>& counts) {
    const int nin = host_inlet_count(x);
    const int nout = host_outlet_count(x) > 0 ? host_outlet_count(x) - 1 : 0;
    c.length = length;
    c.inputChannels.clear();
    c.outputChannels = 1;
    for (int k = 0; k < nin; ++k) {
        c.inputChannels.push_back(counts.empty() ? 1 : counts[std::min(size_t(k), counts.size() - 1)]);
        c.outputChannels = std::max(c.outputChannels, c.inputChannels.back());
    }
    c.channels = {1};
    c.channels.insert(c.channels.end(), c.inputChannels.begin(), c.inputChannels.end());
    c.channels.resize(size_t(1 + nin + nout), c.outputChannels);
    c.memory.clear();
    for (int count : c.channels) c.memory.emplace_back(size_t(count) * size_t(length));
    c.vectors.clear();
    for (auto& m : c.memory) c.vectors.push_back(m.data());
    if (sharedOutput && nin > 0 && nout > 0) {
        // The last input's memory, with room for the output's channels.
        c.memory[size_t(nin)].resize(size_t(std::max(c.outputChannels, c.channels[size_t(nin)])) * size_t(length));
        c.vectors[size_t(nin)] = c.vectors[size_t(1 + nin)] = c.memory[size_t(nin)].data();
    }
    c.inputs.assign(c.vectors.begin() + 1, c.vectors.begin() + 1 + nin);
    c.outputs.assign(c.vectors.begin() + 1 + nin, c.vectors.end());
    host_dsp_multi(x, length, rate, int(c.vectors.size()), c.vectors.data(), c.channels.data());
    if (nout > 0 && host_output_channels(0) != c.outputChannels)
        std::printf("output channels %d, not %d\n", host_output_channels(0), c.outputChannels);
}

// With 64-bit samples each float widens under Pd's float mode, which turns
// a subnormal into zero, as in Pd with 64-bit floats. The last source feeds
// any inputs past the list; channel ch plays it from 1000003 × ch on.
void fillInputs(const Chain& c, const std::vector<Source>& sources, long start) {
    for (size_t k = 0; k < c.inputs.size() && !sources.empty(); ++k) {
        const Source& source = sources[std::min(k, sources.size() - 1)];
        for (int ch = 0; ch < c.inputChannels[k]; ++ch)
            for (int i = 0; i < c.length; ++i)
                c.inputs[k][size_t(ch) * size_t(c.length) + size_t(i)] = source(start + i + 1000003L * ch);
    }
}

void applyEvent(t_object* x, Chain& chain, const Event& e, bool sharedOutput) {
    if (e.isChain) {
        std::printf("> chain %g %g", double(e.args[0].value), double(e.args[1].value));
        for (int count : e.channels) std::printf(" %d", count);
        std::printf("\n");
        buildChain(x, chain, int(e.args[0].value), e.args[1].value, sharedOutput, e.channels);
    } else {
        std::printf("> %s", e.selector.empty() ? "\"\"" : e.selector.c_str());
        printArgs(e.args);
        std::printf("\n");
        std::vector<t_atom> argv = atoms(e.args);
        host_send(x, gensym(e.selector.c_str()), int(argv.size()), argv.data());
    }
    printLog();
}

// The mode every case runs in: Pd's, unless the command line asks for the
// CPU's default (to be held to a machine that has no other, WebAssembly).
ModeBits caseMode = kPdMode;

void runCase(t_class* cls, const std::vector<Source>& usualInputs, const Case& c) {
    setMode(caseMode);
    std::printf("case %s\nfloat mode %s\n", c.name.c_str(), modeName().c_str());
    std::vector<t_atom> argv = atoms(c.creation);
    t_object* x = host_create(cls, int(argv.size()), argv.data());
    std::printf("inlets %d outlets %d\n", host_inlet_count(x), host_outlet_count(x));
    printLog();
    const std::vector<Source>& sources = c.inputs.empty() ? usualInputs : c.inputs;
    Chain chain;
    long time = 0;
    for (int block = 0; block <= c.blocks; ++block) {
        for (const Event& e : c.events)
            if (e.block == block) applyEvent(x, chain, e, c.sharedOutput);
        if (block == c.blocks || chain.length == 0) continue;
        fillInputs(chain, sources, time);
        host_tick();
        printBlock(block, chain.outputs, chain.outputChannels * chain.length);
        printLog();
        time += chain.length;
    }
    host_destroy(x);
    printLog();
    std::printf("end float mode %s\n", modeName().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--default-mode") == 0) {
        caseMode = kDefaultMode;
        --argc;
        ++argv;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [--default-mode] <plug-in file>\n", argv[0]);
        return 2;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n", as on Linux
#endif
    // Loading a plug-in must leave the host's floating-point mode alone
    // (a plug-in linked with fast-math would switch on flush-to-zero).
    setMode(kDefaultMode);
    const std::string stem = stemOf(argv[1]);
    const zarn_manifest* described = manifestOf(stem);
    const CaseList ownCases = effectCases(stem);
    if (!described) {
        std::fprintf(stderr, "%s: no effect of this build is named %s\n", argv[1], stem.c_str());
        return 1;
    }
    if (!ownCases) {
        std::fprintf(stderr, "%s: %s has no cases of its own (tests/platforms/cases/%s.cpp)\n", argv[1],
                     stem.c_str(), stem.c_str());
        return 1;
    }
    const SetupEntry setup = loadSetupEntry(argv[1], stem + "_tilde_setup");
    if (!setup) {
        std::fprintf(stderr, "%s: no setup entry %s_tilde_setup\n", argv[1], stem.c_str());
        return 1;
    }
    setup();
    std::printf("float mode after loading %s\n", modeName().c_str());
    printLog();
    t_class* cls = host_find_class((stem + "~").c_str());
    if (!cls) {
        std::fprintf(stderr, "%s: the setup entry registered no class %s~\n", argv[1], stem.c_str());
        return 1;
    }
    const Effect effect{readManifest(described->text), readControls(cls)};
    if (!effect.working()) {
        std::fprintf(stderr, "%s: no control \"%s\", the working setting of %s\n", argv[1],
                     effect.manifest.effectSelector.c_str(), described->path);
        return 1;
    }
    const std::vector<Source> usual = effect.usualInputs();
    for (const Case& c : commonCases(effect)) runCase(cls, usual, c);
    for (const Case& c : ownCases()) runCase(cls, usual, c);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
