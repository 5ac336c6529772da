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
//     zarn_runner <plug-in file>      e.g. zarn/gl_repeat~.l_amd64

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "float_bits.h"
#include "host.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// ------------------------------------------------------------ plug-in file

using SetupEntry = void (*)(void);

#if defined(_WIN32)
SetupEntry loadSetupEntry(std::string path, const std::string& entry) {
    // A path from the Linux side ("/work/...") names the same file on the
    // current drive, which wine maps to the Linux root.
    std::replace(path.begin(), path.end(), '/', '\\');
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        std::fprintf(stderr, "LoadLibrary %s failed: error %lu\n", path.c_str(), GetLastError());
        return nullptr;
    }
    return reinterpret_cast<SetupEntry>(GetProcAddress(module, entry.c_str()));
}
#else
SetupEntry loadSetupEntry(const std::string& path, const std::string& entry) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return nullptr;
    }
    return reinterpret_cast<SetupEntry>(dlsym(module, entry.c_str()));
}
#endif

// "dir/gl_repeat~.l_amd64" -> "gl_repeat"
std::string stemOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    return file.substr(0, file.find('~'));
}

// ----------------------------------------------------------------- signals

// Every input signal is made with integer arithmetic and single IEEE
// operations only, so both builds of the runner feed identical samples.
using Source = float (*)(long i);

float ramp(long i) { return float(i); }
float tenths(long i) { return float(i % 1000) * 0.1f; }
float one(long) { return 1.0f; }
float falling(long i) { return 3.0f - float(i) * 1e-3f; }
// Noise in -1..1 from an integer hash of the sample index.
float noise(long i) {
    uint32_t h = uint32_t(i) * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return float(int32_t(h) >> 8) * (1.0f / 8388608.0f);
}
// Subnormals (flushed by FTZ and DAZ) among small normal values.
float tiny(long i) {
    static const float v[] = {1e-39f, -1e-3f, 2.5e-38f, -3e-40f, 1e-3f, 0.1f, -0.0f};
    return v[i % 7];
}
// Holds each value of `v` for `hold` samples, cycling.
template <size_t N>
float cycle(const float (&v)[N], long i, long hold) { return v[(i / hold) % long(N)]; }

// Infinities and NaN, whose products and sums make new NaNs (0 * inf,
// inf - inf): their bits are where x86 and ARM differ.
float nonFinite(long i) {
    static const float v[] = {kInf, -kInf, kNaN, 1.0f, -0.0f, 0.5f};
    return v[i % 6];
}
// Just above the smallest normal float 2^-126: scaled down a little, these
// round up to 2^-126, which ARM flushes to zero and x86 keeps.
float aboveSmallestNormal(long i) {
    static const uint32_t v[] = {0x00800001, 0x80800001, 0x00800002, 0x3F800000};
    return fromBits(v[i % 4]);
}

// Loop lengths and periods in samples.
float length12then15(long i) { return i < 20 ? 12.0f : 15.0f; }
float length12_5(long) { return 12.5f; }
float length10(long) { return 10.0f; }
float lengthFull(long) { return 65536.0f; }
float lengthSweep(long i) { return 10.0f + float(i % 5000) * 0.37f; }
float lengthShrinking(long i) { return 1000.0f - float(i % 9000) * 0.1f; }
float lengthEdges(long i) {
    static const float v[] = {9.99f, 10.0f, 10.7f, 65535.9f, 65536.5f, 70000.0f, kInf, -3.0f, -kInf, 12.0f};
    return cycle(v, i, 500);
}
float lengthRewind(long i) { return i < 3000 ? 100.0f : i < 5000 ? 130.7f : i < 6000 ? 50.0f : 99.9f; }
float periodShort(long i) {
    static const float v[] = {4.0f, 1.0f, 2.5f, -7.0f, 3.0f, 17.3f, 37.9f};
    return cycle(v, i, 300);
}
float period4(long) { return 4.0f; }
float step01(long) { return 0.1f; }
float steps(long i) {
    static const float v[] = {0.1f, 0.0f, 5e-4f, 0.25f, 0.033f, 1e-3f, -2.0f, 0.0015f};
    return cycle(v, i, 250);
}
float audio005(long i) { return 0.05f * float(i % 12 + 1); }

// ------------------------------------------------------------------- cases

struct Arg {
    const char* symbol;  // null for a float
    float value;
};
Arg f(float v) { return {nullptr, v}; }
Arg s(const char* text) { return {text, 0}; }

// Before block `block`: a message to the main inlet, or (selector null) a
// new build of the signal chain with args {block length, rate}.
struct Event {
    int block;
    const char* selector;
    std::vector<Arg> args;
};
Event chain(int block, int length, float rate) { return {block, nullptr, {f(float(length)), f(rate)}}; }

struct Case {
    const char* name;
    std::vector<Arg> creation;
    std::vector<Event> events;
    int blocks;                  // audio ticks
    std::vector<Source> inputs;  // empty: the plug-in's usual inputs
    bool sharedOutput;           // output vector in the last input's memory, as Pd may do
};

struct Plugin {
    const char* stem;
    std::vector<Source> usualInputs;
    std::vector<Case> cases;
};

// Messages that put any of the effects in its effect mode with settings
// off the defaults; each plug-in ignores those naming no control of its own.
std::vector<Event> effectOn(int block) {
    return {{block, "trig", {f(1)}}, {block, "sel", {f(3)}}, {block, "pw", {f(0.3f)}},
            {block, "gap-amt", {f(0.6f)}}, {block, "speed", {f(1.7f)}}};
}

std::vector<Event> joined(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Cases that every plug-in runs with its usual inputs.
std::vector<Case> commonCases() {
    const std::vector<Event> messages = {
        {0, "bang", {}}, {0, "trig", {}}, {0, "sel", {}}, {0, "speed", {}}, {0, "pw", {}},
        {0, "gap-amt", {}}, {0, "gap_amt", {}}, {0, "active", {}}, {0, "trig", {s("foo")}},
        {0, "trig", {f(1), f(2)}}, {0, "sel", {s("foo")}}, {0, "/trig", {f(1)}},
        {0, "Trig", {f(1)}}, {0, "active", {s("foo")}}, {0, "active", {f(1), f(2)}},
        {0, "", {f(0.25f)}}, {0, "bang", {}}, {0, "active", {f(0.9f)}}, {0, "active", {}},
        {0, "active", {f(-1)}}, {0, "active", {}}, {0, "speed", {f(1e-3f)}},
        {0, "gl-chop/pw", {f(0.1f)}}, {0, "/gl-crush/trig", {f(1)}}, {0, "bang", {}}};
    return {
        {"creation without arguments", {}, {{0, "bang", {}}}, 0, {}, false},
        {"messages, with rate and instance name", {f(48000), s("left")}, messages, 0, {}, false},
        {"the last float and the last symbol count", {f(22050), s("a"), f(48000), s("b")},
         {{0, "trig", {s("x")}}, {0, "bang", {}}}, 0, {}, false},
        {"crossfades at 44100 Hz in 64-sample blocks",
         {},
         joined(joined({chain(0, 64, 44100)}, effectOn(0)),
                {{10, "active", {f(0)}}, {50, "active", {f(1)}}, {60, "active", {f(1)}},
                 {140, "active", {f(0)}}, {150, "bang", {}}, {240, "active", {f(-1)}},
                 {250, "active", {}}}),
         320, {}, false},
        {"a crossfade meets a chain of long blocks",
         {f(48000)},
         joined(joined({chain(0, 128, 44100)}, effectOn(0)),
                {{5, "active", {f(0)}}, chain(20, 8192, 44100), chain(22, 128, 44100),
                 {23, "active", {f(1)}}, {40, "active", {f(0)}}}),
         70, {}, false},
        {"controls set before the first chain survive it",
         {},
         joined(effectOn(0), {{0, "active", {f(0)}}, chain(0, 64, 48000), {1, "bang", {}},
                              {80, "active", {f(1)}}}),
         160, {}, false},
        {"crossfades over values near zero, where flushing shows",
         {},
         joined(joined({chain(0, 64, 44100)}, effectOn(0)), {{2, "active", {f(0)}}, {40, "trig", {f(0)}}, {80, "active", {f(1)}}}),
         160, {tiny, tiny, tiny, tiny, tiny}, false},
        {"infinities and NaN through crossfades",
         {},
         joined(joined({chain(0, 64, 44100)}, effectOn(0)), {{5, "active", {f(0)}}, {80, "active", {f(1)}}}),
         160, {nonFinite, nonFinite, nonFinite, nonFinite, nonFinite}, false},
        {"output in the memory of an input",
         {},
         joined(joined({chain(0, 64, 44100)}, effectOn(2)), {{20, "active", {f(0)}}, {100, "active", {f(1)}}}),
         140, {}, true},
    };
}

// Cases written for one plug-in, with inputs chosen for its arithmetic.
std::vector<Plugin> plugins() {
    return {
        {"gl_repeat",
         {length12then15, ramp},
         {{"loop of 12, then 15; trig on, off, on, 0.5",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(1)}}, {40, "trig", {f(0)}}, {45, "trig", {f(1)}},
            {80, "trig", {f(0.5f)}}, {90, "trig", {f(0)}}},
           100, {length12then15, ramp}, false},
          {"lengths sweeping with fractions, noise",
           {},
           {chain(0, 64, 44100), {2, "trig", {f(1)}}, {100, "trig", {f(0)}}, {101, "trig", {f(1)}}},
           200, {lengthSweep, noise}, false},
          {"lengths at the clamps", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 120,
           {lengthEdges, tenths}, false},
          {"past the end of the buffer", {}, {chain(0, 256, 44100), {0, "trig", {f(1)}}}, 280,
           {lengthFull, ramp}, false},
          {"trig beyond its range",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(2)}}, {20, "trig", {f(-1)}}, {40, "trig", {f(kNaN)}},
            {60, "trig", {f(1.5f)}}, {80, "trig", {f(kInf)}}},
           100, {lengthSweep, noise}, false}}},
        {"gl_switch",
         {noise, ramp, tenths, tiny, falling},
         {{"every kind of sel value",
           {},
           {chain(0, 128, 44100), {1, "sel", {f(1)}}, {2, "sel", {f(2)}}, {3, "sel", {f(3)}},
            {4, "sel", {f(4)}}, {5, "sel", {f(0.5f)}}, {6, "sel", {f(-0.5f)}}, {7, "sel", {f(1.999f)}},
            {8, "sel", {f(2.999f)}}, {9, "sel", {f(3.5f)}}, {10, "sel", {f(4.5f)}}, {11, "sel", {f(5)}},
            {12, "sel", {f(100)}}, {13, "sel", {f(-1)}}, {14, "sel", {f(-1.5f)}}, {15, "sel", {f(-100)}},
            {16, "sel", {f(kInf)}}, {17, "sel", {f(-kInf)}}, {18, "sel", {f(kNaN)}},
            {19, "sel", {f(-0.0f)}}, {20, "sel", {f(3e9f)}}, {21, "sel", {f(-3e9f)}}, {22, "sel", {f(1)}}},
           30, {}, false}}},
        {"gl_brake",
         {noise},
         {{"a stop at 200 Hz", {f(200)}, {chain(0, 10, 44100), {1, "trig", {f(1)}}}, 60, {ramp}, false},
          {"a whole stop at speed 3",
           {},
           {chain(0, 64, 44100), {0, "speed", {f(3)}}, {2, "trig", {f(1)}}},
           300, {}, false},
          {"a whole stop at speed 0.5, then standing still",
           {},
           {chain(0, 256, 44100), {0, "trig", {f(1)}}},
           375, {tenths}, false},
          {"restarts, odd speeds, trig 0.5",
           {},
           {chain(0, 64, 44100), {0, "speed", {f(1.37f)}}, {0, "trig", {f(1)}}, {50, "trig", {f(0)}},
            {52, "trig", {f(1)}}, {60, "speed", {f(0.73f)}}, {100, "trig", {f(0.5f)}},
            {130, "trig", {f(1)}}, {150, "trig", {f(2)}}, {155, "trig", {f(-1)}}},
           170, {}, false},
          {"the read position passes the buffer end at 96000 Hz",
           {},
           {chain(0, 256, 96000), {0, "speed", {f(0.6f)}}, {0, "trig", {f(1)}}},
           470, {}, false}}},
        {"gl_rewind",
         {lengthRewind, ramp},
         {{"record 256, then rewind 100, 130.7, 50, 99.9",
           {},
           {chain(0, 64, 44100), {4, "trig", {f(1)}}, {100, "trig", {f(0)}}, {104, "trig", {f(1)}}},
           120, {lengthRewind, ramp}, false},
          {"the history wraps", {}, {chain(0, 256, 44100), {275, "trig", {f(1)}}}, 300,
           {lengthShrinking, noise}, false},
          {"lengths shrinking while rewinding", {}, {chain(0, 64, 44100), {10, "trig", {f(1)}}}, 150,
           {lengthShrinking, tenths}, false},
          {"trig 0.5, 2, -1, 1.5",
           {},
           {chain(0, 64, 44100), {5, "trig", {f(0.5f)}}, {20, "trig", {f(2)}}, {40, "trig", {f(-1)}},
            {60, "trig", {f(1.5f)}}, {80, "trig", {f(0)}}, {90, "trig", {f(1)}}},
           110, {lengthSweep, ramp}, false}}},
        {"gl_chop",
         {lengthSweep, noise},
         {{"12.5-sample period, pw 0.5, gap-amt 1", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 60,
           {length12_5, one}, false},
          {"pw and gap-amt changes",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(1)}}, {10, "pw", {f(0.1f)}}, {20, "pw", {f(0)}},
            {30, "pw", {f(1)}}, {40, "gap-amt", {f(0.25f)}}, {40, "pw", {f(0.37f)}},
            {50, "gap-amt", {f(0.33f)}}, {60, "gap-amt", {f(0)}}, {70, "/gl-chop/gap-amt", {f(-0.5f)}},
            {80, "pw", {f(1.7f)}}},
           100, {length10, noise}, false},
          {"trig off and on, sweeping periods",
           {},
           {chain(0, 64, 44100), {10, "trig", {f(1)}}, {30, "trig", {f(0)}}, {31, "trig", {f(1)}},
            {50, "pw", {f(0.61f)}}},
           120, {lengthSweep, tenths}, false},
          {"trig 2, -1, 0.5",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(2)}}, {20, "trig", {f(-1)}}, {40, "trig", {f(0.5f)}},
            {60, "trig", {f(1)}}},
           80, {periodShort, noise}, false},
          {"gap-amt 2^-23 on values just above the smallest normal",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(1)}}, {0, "gap-amt", {f(1.1920929e-07f)}}},
           20, {length10, aboveSmallestNormal}, false},
          {"gap-amt 1 on infinities: 0 * inf in the gaps",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(1)}}, {0, "gap-amt", {f(1)}}},
           20, {length10, nonFinite}, false}}},
        {"gl_crush",
         {periodShort, steps, noise},
         {{"period 4, step 0.1", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 40,
           {period4, step01, audio005}, false},
          {"periods and steps at their floors",
           {},
           {chain(0, 64, 44100), {0, "trig", {f(1)}}, {60, "trig", {f(0)}}, {70, "trig", {f(1)}}},
           120, {periodShort, steps, noise}, false},
          {"pass-through, then crush from the held value",
           {},
           {chain(0, 64, 44100), {20, "trig", {f(1)}}, {40, "trig", {f(-1)}}, {60, "trig", {f(0.5f)}}},
           80, {periodShort, steps, tenths}, false},
          {"small values", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 60, {periodShort, steps, tiny},
           false}}},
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

// The signals of one chain: the main inlet, the inputs, then the outputs.
struct Chain {
    int length = 0;
    std::vector<std::vector<t_sample>> memory;
    std::vector<t_sample*> vectors;
    std::vector<t_sample*> inputs, outputs;
};

void buildChain(t_object* x, Chain& c, int length, float rate, bool sharedOutput) {
    const int nin = host_inlet_count(x);
    const int nout = host_outlet_count(x) > 0 ? host_outlet_count(x) - 1 : 0;
    c.length = length;
    c.memory.assign(size_t(1 + nin + nout), std::vector<t_sample>(size_t(length)));
    c.vectors.clear();
    for (auto& m : c.memory) c.vectors.push_back(m.data());
    if (sharedOutput && nin > 0 && nout > 0) c.vectors[size_t(1 + nin)] = c.vectors[size_t(nin)];
    c.inputs.assign(c.vectors.begin() + 1, c.vectors.begin() + 1 + nin);
    c.outputs.assign(c.vectors.begin() + 1 + nin, c.vectors.end());
    host_dsp(x, length, rate, int(c.vectors.size()), c.vectors.data());
}

// With 64-bit samples each float widens under Pd's float mode, which turns
// a subnormal into zero, as in Pd with 64-bit floats.
void fillInputs(const Chain& c, const std::vector<Source>& sources, long start) {
    for (size_t k = 0; k < c.inputs.size(); ++k) {
        const Source source = k < sources.size() ? sources[k] : noise;
        for (int i = 0; i < c.length; ++i) c.inputs[k][i] = source(start + i);
    }
}

void applyEvent(t_object* x, Chain& chain, const Event& e, bool sharedOutput) {
    if (!e.selector) {
        std::printf("> chain %g %g\n", double(e.args[0].value), double(e.args[1].value));
        buildChain(x, chain, int(e.args[0].value), e.args[1].value, sharedOutput);
    } else {
        std::printf("> %s", *e.selector ? e.selector : "\"\"");
        printArgs(e.args);
        std::printf("\n");
        std::vector<t_atom> argv = atoms(e.args);
        host_send(x, gensym(e.selector), int(argv.size()), argv.data());
    }
    printLog();
}

void runCase(t_class* cls, const Plugin& plugin, const Case& c) {
    setMode(kPdMode);
    std::printf("case %s\nfloat mode %s\n", c.name, modeName().c_str());
    std::vector<t_atom> argv = atoms(c.creation);
    t_object* x = host_create(cls, int(argv.size()), argv.data());
    std::printf("inlets %d outlets %d\n", host_inlet_count(x), host_outlet_count(x));
    printLog();
    const std::vector<Source>& sources = c.inputs.empty() ? plugin.usualInputs : c.inputs;
    Chain chain;
    long time = 0;
    for (int block = 0; block <= c.blocks; ++block) {
        for (const Event& e : c.events)
            if (e.block == block) applyEvent(x, chain, e, c.sharedOutput);
        if (block == c.blocks || chain.length == 0) continue;
        fillInputs(chain, sources, time);
        host_tick();
        printBlock(block, chain.outputs, chain.length);
        printLog();
        time += chain.length;
    }
    host_destroy(x);
    printLog();
    std::printf("end float mode %s\n", modeName().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plug-in file>\n", argv[0]);
        return 2;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // "\n", not "\r\n", as on Linux
#endif
    // Loading a plug-in must leave the host's floating-point mode alone
    // (a plug-in linked with fast-math would switch on flush-to-zero).
    setMode(kDefaultMode);
    const std::string stem = stemOf(argv[1]);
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
    Plugin plugin{stem.c_str(), {}, {}};
    for (const Plugin& p : plugins())
        if (stem == p.stem) plugin = p;
    for (const Case& c : commonCases()) runCase(cls, plugin, c);
    for (const Case& c : plugin.cases) runCase(cls, plugin, c);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
