#include "zarn.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bypass.h"
#include "convert.h"
#include "entry.h"
#include "multichannel.h"
#include "runs.h"

// Class-wide state, set once by the setup entry. Every plug-in carries its
// own copy: the plug-ins are built with hidden visibility, so nothing here
// is shared between plug-ins loaded side by side.
static t_class* zarn_class;
static const zarn_plugin_info* plugin;
static t_symbol *s_button, *s_checkbox, *s_vslider, *s_hslider, *s_nentry,
    *s_vbargraph, *s_hbargraph;
// The host's signal_setmultiout; null in a Pd without multichannel
// signals (before 0.54), where every object is mono.
static pd_multichannel::SetMultiOut setMultiOut;

// Pd built with 64-bit floats hands the plug-in double samples. The
// processors compute in floats all the same: the frame narrows each input
// block into a float buffer and widens the results. With 32-bit floats the
// processors read and write Pd's own vectors, as ever.
static constexpr bool kNarrowsInputs = sizeof(t_sample) != sizeof(float);

static constexpr int32_t kDefaultRate = 44100;
static constexpr int kDefaultBlock = 64;  // Pd's usual block, until the chain says

void zarn_setup(const zarn_plugin_info& info) {
    plugin = &info;
    setMultiOut = findSetMultiOut();
    const int flags = CLASS_DEFAULT | (setMultiOut ? kMultichannelClass : 0);
    zarn_class = class_new(gensym(info.className), (t_newmethod)(t_method)zarn_new,
                           (t_method)zarn_free, sizeof(t_zarn), flags, A_GIMME, A_NULL);
    // A_CANT: only Pd's own chain building may call it, never a patch
    // message, which would pass no signal array.
    class_addmethod(zarn_class, (t_method)zarn_dsp, gensym("dsp"), A_CANT, A_NULL);
    class_addanything(zarn_class, zarn_any);
    class_addmethod(zarn_class, nullfn, &s_signal, A_NULL);
    s_button = gensym("button");
    s_checkbox = gensym("checkbox");
    s_vslider = gensym("vslider");
    s_hslider = gensym("hslider");
    s_nentry = gensym("nentry");
    s_vbargraph = gensym("vbargraph");
    // Eight letters, not "hbargraph": that is the selector the control dump
    // gives horizontal bargraphs, and patches that route the dump match it.
    s_hbargraph = gensym("hbargrap");
    post("[zarn] %s: %d inputs, %d outputs", info.className, info.inputs, info.outputs);
}

// A number from Pd as the float that Pd with 32-bit floats would carry, so
// that with 64-bit floats the same patch gives the same results.
static float asFloat(t_float value) { return static_cast<float>(value); }

// -------------------------------------------------------------- processors

// Where a processor goes. The effects that record are about 256 KiB, past
// the size from which malloc serves a block from fresh pages of its own
// (glibc: 128 KiB at first), so each such processor starts at the same
// offset within a page. With hundreds of objects, the fields that every
// block reads then all fall in the same few sets of the L1 cache and evict
// one another. Each large processor is therefore placed a rotating 1 to 64
// cache lines into its block; its gain in real Pd is in bench/RESULTS.md,
// "Fast paths". A small processor gains nothing and is placed as malloc
// places it. Returns where to build the processor and sets `block` to the
// allocation; null when out of memory.
static void* placeProcessor(size_t size, void*& block) {
    constexpr size_t kStaggerFrom = 128 * 1024;
    static unsigned placed = 0;
    const size_t shift = size >= kStaggerFrom ? 64 * (placed++ % 64 + 1) : 0;
    block = std::malloc(size + shift);
    return block ? static_cast<char*>(block) + shift : nullptr;
}

static void destroyProcessor(dsp* processor, void* block) {
    if (processor) processor->~dsp();
    std::free(block);
}

// The field of processor `other` that holds, in channel 0's processor, the
// control at `zone`; null for a zone outside that processor. Every channel's
// processor is of the same class, so the field lies at the same offset.
static float* zoneOf(const t_zarn* x, dsp* other, float* zone) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(x->processor);
    const uintptr_t field = reinterpret_cast<uintptr_t>(zone);
    if (field < base || field - base > plugin->size - sizeof(float)) return nullptr;
    return reinterpret_cast<float*>(reinterpret_cast<char*>(other) + (field - base));
}

// Sets a control on every channel alike.
static void setControl(t_zarn* x, float* zone, float value) {
    *zone = value;
    for (int32_t k = 0; k < x->otherCount; ++k)
        if (float* field = zoneOf(x, x->others[k].processor, zone)) *field = value;
}

// Channel processors past channel `channels` - 1 go, with their state.
static void releaseProcessorsFrom(t_zarn* x, int32_t channels) {
    const int32_t keep = channels > 1 ? channels - 1 : 0;
    while (x->otherCount > keep) {
        const zarn_processor& gone = x->others[--x->otherCount];
        destroyProcessor(gone.processor, gone.block);
    }
}

// A processor for every channel up to `channels`: those there are stay as
// they are; each new one starts fresh at the object's rate with the current
// control values. False when memory ran out, with only those there were
// before.
static bool provideProcessors(t_zarn* x, int32_t channels) {
    const int32_t wanted = channels - 1;
    if (wanted <= x->otherCount) return true;
    if (wanted > x->otherRoom) {
        auto* table = static_cast<zarn_processor*>(std::calloc(size_t(wanted), sizeof(zarn_processor)));
        if (!table) return false;
        if (x->otherCount > 0) std::memcpy(table, x->others, sizeof(zarn_processor) * size_t(x->otherCount));
        std::free(x->others);
        x->others = table;
        x->otherRoom = wanted;
    }
    const int32_t had = x->otherCount;
    while (x->otherCount < wanted) {
        zarn_processor& fresh = x->others[x->otherCount];
        void* storage = placeProcessor(plugin->size, fresh.block);
        if (!storage) {
            releaseProcessorsFrom(x, had + 1);
            return false;
        }
        fresh.processor = plugin->construct(storage);
        fresh.processor->init(x->initRate);
        const PdUI* ui = x->registry;
        for (int32_t i = 0; i < ui->nelems; ++i)
            if (float* zone = ui->elems[i].zone)
                if (float* field = zoneOf(x, fresh.processor, zone)) *field = *zone;
        ++x->otherCount;
    }
    return true;
}

// ---------------------------------------------------------------- lifetime

// Frees a chain and sets it to null.
static void freeChain(zarn_chain*& c) {
    if (c) std::free(c->block);
    c = nullptr;
}

static void releaseOwned(t_zarn* x) {
    delete x->displayName;
    releaseProcessorsFrom(x, 1);
    std::free(x->others);
    destroyProcessor(x->processor, x->processorBlock);
    delete x->registry;
    std::free(x->outputVectors);
    freeChain(x->chain);
    x->displayName = nullptr;
    x->others = nullptr;
    x->otherRoom = 0;
    x->processor = nullptr;
    x->processorBlock = nullptr;
    x->registry = nullptr;
    x->outputVectors = nullptr;
    x->chain = nullptr;
}

// Creates the owned parts; false when memory ran out.
static bool createParts(t_zarn* x, t_symbol* instanceName, int32_t creationRate) {
    try {
        x->displayName = new (std::nothrow) std::string(plugin->className);
        if (void* storage = placeProcessor(plugin->size, x->processorBlock))
            x->processor = plugin->construct(storage);
        x->registry = new (std::nothrow) PdUI(instanceName ? instanceName->s_name : nullptr);
        if (!x->displayName || !x->processor || !x->registry) return false;
        if (instanceName) *x->displayName += std::string(" ") + instanceName->s_name;
    } catch (const std::bad_alloc&) {
        return false;
    }
    x->inputCount = x->processor->getNumInputs();
    x->outputCount = x->processor->getNumOutputs();
    if (x->outputCount > 0) {
        x->outputVectors = static_cast<t_sample**>(std::calloc(size_t(x->outputCount), sizeof(t_sample*)));
        if (!x->outputVectors) return false;
    }
    x->processor->init(creationRate);
    x->processor->buildUserInterface(x->registry);
    return true;
}

void* zarn_new(t_symbol*, int argc, t_atom* argv) {
    t_zarn* x = reinterpret_cast<t_zarn*>(pd_new(zarn_class));
    x->activeSetting = 1;

    // The last float is a sample rate, the last symbol an instance name.
    int32_t rate = -1;
    t_symbol* instanceName = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (argv[i].a_type == A_FLOAT || argv[i].a_type == A_DEFFLOAT)
            rate = truncToInt(asFloat(argv[i].a_w.w_float));
        else if (argv[i].a_type == A_SYMBOL || argv[i].a_type == A_DEFSYM)
            instanceName = argv[i].a_w.w_symbol;
    }
    x->initRate = rate;
    x->fade.length = fadeUnitsFor(rate > 0 ? rate : kDefaultRate, kDefaultBlock);
    x->fade.left = 0;
    x->processor = nullptr;
    x->processorBlock = nullptr;
    x->others = nullptr;
    x->otherCount = x->otherRoom = 0;
    x->registry = nullptr;
    x->displayName = nullptr;
    x->inputCount = x->outputCount = 0;
    x->outputVectors = nullptr;
    x->inputs = x->scratch = nullptr;
    x->outputs = nullptr;
    x->channels = 1;
    x->stagedInputs = 0;
    x->chain = nullptr;
    x->controlOutlet = nullptr;

    if (!createParts(x, instanceName, rate > 0 ? rate : kDefaultRate)) {
        // Inert: only the main inlet, and every entry point ignores it.
        releaseOwned(x);
        return x;
    }
    for (int32_t i = 0; i < x->inputCount; ++i)
        inlet_new(&x->header, &x->header.ob_pd, &s_signal, &s_signal);
    x->controlOutlet = outlet_new(&x->header, nullptr);
    for (int32_t i = 0; i < x->outputCount; ++i) outlet_new(&x->header, &s_signal);
    return x;
}

void zarn_free(t_zarn* x) { releaseOwned(x); }

// ------------------------------------------------------------------ signal

// Initialises the processor at the host's rate, keeping the control values
// the patch may already have set.
static void initAtHostRate(t_zarn* x, float hostRate) {
    PdUI* ui = x->registry;
    float* saved = ui->nelems > 0
        ? static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(ui->nelems)))
        : nullptr;
    if (saved)
        for (int32_t i = 0; i < ui->nelems; ++i)
            if (ui->elems[i].zone) saved[i] = *ui->elems[i].zone;
    x->initRate = truncToInt(hostRate);
    x->processor->init(x->initRate);
    if (saved) {
        for (int32_t i = 0; i < ui->nelems; ++i)
            if (ui->elems[i].zone) *ui->elems[i].zone = saved[i];
        std::free(saved);
    }
}

// Channels an input signal brings. In a Pd without multichannel signals
// the record has no such field, and every signal is mono.
static int32_t channelsIn(const t_signal* s) { return setMultiOut ? signalChannels(s) : 1; }

// Channels an input counts for: one at least, a signal of none being
// silence.
static int32_t channelsOf(const t_signal* s) {
    const int32_t m = channelsIn(s);
    return m > 1 ? m : 1;
}

// Whether compute must read input `in` from a copy rather than from Pd's
// vector. Each channel computes into scratch from its own inputs, and only
// then is its output written to Pd's vector, before the next channel
// computes. An output in the very memory of an input of as many channels
// therefore overwrites only what that channel has read, as in a mono
// object; any other overlap could overwrite what a later channel is still
// to read (an input of fewer channels is read by several). With 64-bit
// samples every input is narrowed, and a signal of no channels is silence.
static bool needsStaging(const t_zarn* x, const t_signal* in, int32_t channels, int n) {
    if (kNarrowsInputs || channelsIn(in) < 1) return true;
    if (channels == 1) return false;
    const auto inFirst = reinterpret_cast<uintptr_t>(in->s_vec);
    const auto inEnd = inFirst + sizeof(t_sample) * size_t(channelsOf(in)) * size_t(n);
    for (int32_t j = 0; j < x->outputCount; ++j) {
        const auto outFirst = reinterpret_cast<uintptr_t>(x->outputVectors[j]);
        const auto outEnd = outFirst + sizeof(t_sample) * size_t(channels) * size_t(n);
        const bool meets = outFirst < inEnd && inFirst < outEnd;
        if (meets && !(outFirst == inFirst && channelsOf(in) == channels)) return true;
    }
    return false;
}

// Bytes of one part of the chain's allocation, counted on from `total`
// and aligned to `alignment`; false once past what can be had.
static bool reserve(size_t& total, size_t& at, size_t count, size_t each, size_t alignment) {
    const size_t start = (total + alignment - 1) / alignment * alignment;
    if (start < total || (each != 0 && count > (SIZE_MAX / 2 - start) / each)) return false;
    at = start;
    total = start + count * each;
    return true;
}

// Pd's own vector as compute reads it: with 32-bit samples as it is; with
// 64-bit samples never, since every input is then staged.
[[maybe_unused]] static float* asFloats(float* vector) { return vector; }
[[maybe_unused]] static float* asFloats(double*) { return nullptr; }

// The chain for `channels` channels of blocks of n, with every voice set
// but for its processor, and channel 0's tables in `first`; null when
// memory ran out. The record starts on a cache line and the tables follow
// it closely (a mono object's fit in that line, but for gl_switch~'s), and
// each run of samples starts on a line of its own.
static zarn_chain* newChain(t_zarn* x, t_signal** in, int32_t channels, int n, zarn_voice& first,
                            int32_t& staged) {
    constexpr size_t kLine = 64, kPointer = alignof(void*);
    const size_t N = size_t(channels), inputs = size_t(x->inputCount), outputs = size_t(x->outputCount);
    const size_t length = size_t(n > 0 ? n : 1);
    staged = 0;
    size_t stagedSamples = 0;
    for (size_t i = 0; i < inputs; ++i)
        if (needsStaging(x, in[i], channels, n)) {
            const size_t samples = size_t(channelsOf(in[i])) * length;
            if (samples > size_t(INT32_MAX)) return nullptr;
            ++staged;
            stagedSamples += samples;
        }
    // Offsets from the record, which starts on a cache line; the voices
    // follow it directly (chainVoices).
    static_assert(sizeof(zarn_chain) % alignof(zarn_voice) == 0, "voices right after the record");
    size_t total = sizeof(zarn_chain), voiceTable, inputTable, scratchTable, outputTable, stages,
           scratchSamples, stageSamples;
    if (!reserve(total, voiceTable, N - 1, sizeof(zarn_voice), kPointer)
        || !reserve(total, inputTable, N * inputs, sizeof(float*), kPointer)
        || !reserve(total, scratchTable, N * outputs, sizeof(float*), kPointer)
        || !reserve(total, outputTable, N * outputs, sizeof(t_sample*), kPointer)
        || !reserve(total, stages, size_t(staged), sizeof(zarn_stage), kPointer)
        || !reserve(total, scratchSamples, N * outputs, length * sizeof(float), kLine)
        || !reserve(total, stageSamples, stagedSamples, sizeof(float), kLine))
        return nullptr;
    // Room to find a line in what malloc gives.
    void* raw = total <= SIZE_MAX / 2 ? std::malloc(total + kLine - 1) : nullptr;
    if (!raw) return nullptr;
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kLine - 1) / kLine * kLine);

    auto* c = reinterpret_cast<zarn_chain*>(base);
    c->stages = reinterpret_cast<zarn_stage*>(base + stages);
    c->block = raw;
    // Channel k's parts: channel 0's in `first`, the others' in the voices.
    zarn_voice* voices = chainVoices(c);
    auto channel = [&](size_t k) -> zarn_voice& { return k == 0 ? first : voices[k - 1]; };
    auto* inputBlocks = reinterpret_cast<float**>(base + inputTable);
    auto* scratchBlocks = reinterpret_cast<float**>(base + scratchTable);
    auto* outputPlaces = reinterpret_cast<t_sample**>(base + outputTable);
    for (size_t k = 0; k < N; ++k)
        channel(k) = {nullptr, inputBlocks + k * inputs, scratchBlocks + k * outputs, outputPlaces + k * outputs};
    float* stage = reinterpret_cast<float*>(base + stageSamples);
    std::memset(stage, 0, sizeof(float) * stagedSamples);
    zarn_stage* nextStage = c->stages;
    for (size_t i = 0; i < inputs; ++i) {
        const size_t m = size_t(channelsOf(in[i]));
        float* source = asFloats(in[i]->s_vec);
        if (needsStaging(x, in[i], channels, n)) {
            // A signal of no channels copies nothing, and its copy stays silent.
            const bool silent = channelsIn(in[i]) < 1;
            *nextStage++ = {silent ? nullptr : in[i]->s_vec, stage, silent ? 0 : int32_t(m * size_t(n > 0 ? n : 0))};
            source = stage;
            stage += m * length;
        }
        // An input with fewer channels than the output is reused cyclically.
        for (size_t k = 0; k < N; ++k) channel(k).inputs[i] = source + k % m * size_t(n);
    }
    float* scratch = reinterpret_cast<float*>(base + scratchSamples);
    for (size_t k = 0; k < N; ++k)
        for (size_t j = 0; j < outputs; ++j) {
            channel(k).scratch[j] = scratch + (k * outputs + j) * length;
            channel(k).outputs[j] = x->outputVectors[j] + k * size_t(n);
        }
    return c;
}

void zarn_dsp(t_zarn* x, t_signal** sp) {
    if (!x->processor) return;
    const int n = sp[0]->s_n;
    if (x->initRate <= 0) initAtHostRate(x, asFloat(sp[0]->s_sr));
    if (n > 0) x->fade.length = fadeUnitsFor(x->initRate, n);
    // A crossfade left running from before cannot outlast the new length:
    // with blocks longer than a tenth of the rate it ends at once.
    if (x->fade.left > x->fade.length) x->fade.left = x->fade.length;
    dsp_add(zarn_perform, 2, reinterpret_cast<t_int>(x), static_cast<t_int>(n));

    // The outputs have as many channels as the widest input; the main
    // inlet (signal 0) takes messages only and does not count.
    t_signal** in = sp + 1;
    t_signal** out = sp + 1 + x->inputCount;
    int32_t channels = 1;
    for (int32_t i = 0; i < x->inputCount; ++i)
        if (channelsOf(in[i]) > channels) channels = channelsOf(in[i]);
    for (int32_t j = 0; j < x->outputCount; ++j) {
        if (setMultiOut) setMultiOut(&out[j], channels);
        x->outputVectors[j] = out[j]->s_vec;
    }
    x->channels = channels;

    freeChain(x->chain);
    zarn_voice first;
    int32_t staged;
    zarn_chain* chain = newChain(x, in, channels, n, first, staged);
    if (!chain || !provideProcessors(x, channels)) {
        // Silent until a later build succeeds, with every processor kept.
        freeChain(chain);
        if (channels > 1)
            pd_error(x, "[zarn] %s: no memory for %d channels", x->displayName->c_str(), int(channels));
        return;
    }
    releaseProcessorsFrom(x, channels);
    zarn_voice* voice = chainVoices(chain);
    for (int32_t k = 1; k < channels; ++k) voice[k - 1].processor = x->others[k - 1].processor;
    x->inputs = first.inputs;
    x->scratch = first.scratch;
    x->outputs = first.outputs;
    x->stagedInputs = staged;
    x->chain = chain;
}

// Calls step(processor, inputs, scratch, outputs) for each channel in
// turn: channel 0's parts from the object, the others' from the chain.
// The loop over further channels is a call of its own, so that a mono
// object's signal routine is as short as it can be.
template <typename Step>
__attribute__((noinline)) static void forLaterChannels(const t_zarn* x, Step step) {
    const zarn_voice* voice = chainVoices(x->chain);
    for (int32_t k = 1; k < x->channels; ++k) {
        const zarn_voice& v = voice[k - 1];
        step(v.processor, v.inputs, v.scratch, v.outputs);
    }
}

template <typename Step>
static inline void forEachChannel(const t_zarn* x, Step step) {
    step(x->processor, x->inputs, x->scratch, x->outputs);
    if (x->channels > 1) forLaterChannels(x, step);
}

#if PD_FLOATSIZE == 32
static void readBlock(float* to, const t_sample* from, int n) { copySamples(to, from, n); }
static void writeBlock(t_sample* to, const float* from, int n) { copySamples(to, from, n); }
#else
static void readBlock(float* to, const t_sample* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = static_cast<float>(from[i]);
}
static void writeBlock(t_sample* to, const float* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
}
#endif

// Each staged input's block, all its channels, as floats: narrowed from
// 64-bit samples, or copied out of the way of the outputs.
static void stageInputs(const t_zarn* x) {
    for (int32_t i = 0; i < x->stagedInputs; ++i) {
        const zarn_stage& s = x->chain->stages[i];
        readBlock(s.to, s.from, s.samples);
    }
}

// Every output, all its channels, silent.
static void silence(const t_zarn* x, int n) {
    for (int32_t j = 0; j < x->outputCount; ++j)
        std::memset(x->outputVectors[j], 0, sizeof(t_sample) * size_t(x->channels) * size_t(n));
}

// One block of the crossfade, on every channel alike. Fading in, the dry
// signal is left and the effect enters; fading out, the other way round.
// Without as many inputs as outputs there is no dry signal, and silence
// takes its place. A call of its own, which keeps the signal routine of
// the steady states short.
__attribute__((noinline)) static void crossfadeBlock(t_zarn* x, int n) {
    const float g = x->fade.gain();
    const float d = x->fade.step(n);
    --x->fade.left;
    const bool fadingIn = x->activeSetting != 0;
    const bool hasDry = x->inputCount == x->outputCount;
    const int32_t outputs = x->outputCount;
    forEachChannel(x, [=](dsp* p, float** in, float** wet, t_sample** out) {
        p->compute(n, in, wet);
        // An output may share its input's memory: each sample is read
        // before it is written.
        for (int32_t j = 0; j < outputs; ++j) {
            const float* dry = hasDry ? in[j] : nullptr;
            fadeSamples(out[j], fadingIn ? dry : wet[j], fadingIn ? wet[j] : dry, n, g, d);
        }
    });
}

t_int* zarn_perform(t_int* w) {
    t_zarn* x = reinterpret_cast<t_zarn*>(w[1]);
    const int n = static_cast<int>(w[2]);
    if (n <= 0) return w + 3;
    if (!x->chain) {
        silence(x, n);
        return w + 3;
    }
    if (x->stagedInputs > 0) stageInputs(x);
    const int32_t inputs = x->inputCount, outputs = x->outputCount;
    if (x->fade.running()) {
        crossfadeBlock(x, n);
    } else if (x->activeSetting != 0) {
        forEachChannel(x, [=](dsp* p, float** in, float** wet, t_sample** out) {
            p->compute(n, in, wet);
            for (int32_t j = 0; j < outputs; ++j) writeBlock(out[j], wet[j], n);
        });
    } else if (inputs == outputs) {
        forEachChannel(x, [=](dsp*, float** in, float** dry, t_sample** out) {
            // Through scratch, so an output sharing an input's memory loses nothing.
            for (int32_t j = 0; j < inputs; ++j) copySamples(dry[j], in[j], n);
            for (int32_t j = 0; j < outputs; ++j) writeBlock(out[j], dry[j], n);
        });
    } else {
        silence(x, n);
    }
    return w + 3;
}

// ---------------------------------------------------------------- messages

bool pathMatches(const char* selector, const char* path) {
    const size_t m = std::strlen(selector);
    const size_t n = std::strlen(path);
    if (m == 0 || n == 0) return true;
    if (selector[0] == '/') return std::strcmp(selector, path) == 0;
    return n > m && path[n - m - 1] == '/' && std::strcmp(path + n - m, selector) == 0;
}

static t_symbol* dumpSelector(int32_t kind) {
    switch (kind) {
    case Button: return s_button;
    case ToggleButton:
    case CheckButton: return s_checkbox;
    case VerticalSlider: return s_vslider;
    case HorizontalSlider: return s_hslider;
    case NumEntry: return s_nentry;
    case VerticalBargraph: return s_vbargraph;
    default: return s_hbargraph;
    }
}

static void dumpControls(t_zarn* x) {
    const PdUI* ui = x->registry;
    for (int32_t i = 0; i < ui->nelems; ++i) {
        const ControlElement& e = ui->elems[i];
        if (!e.path || !e.zone) continue;
        t_atom line[6];
        SETSYMBOL(&line[0], gensym(e.path));
        SETFLOAT(&line[1], *e.zone);
        SETFLOAT(&line[2], e.init);
        SETFLOAT(&line[3], e.min);
        SETFLOAT(&line[4], e.max);
        SETFLOAT(&line[5], e.step);
        outlet_anything(x->controlOutlet, dumpSelector(e.kind), 6, line);
    }
}

static bool isFloatAtom(const t_atom& a) { return a.a_type == A_FLOAT || a.a_type == A_DEFFLOAT; }

// Reads or sets every control the selector names; returns how many it did.
static int readOrSetControls(t_zarn* x, const char* selector, int argc, t_atom* argv) {
    const PdUI* ui = x->registry;
    int matches = 0;
    for (int32_t i = 0; i < ui->nelems; ++i) {
        const ControlElement& e = ui->elems[i];
        if (!e.path || !pathMatches(selector, e.path)) continue;
        if (argc == 0) {
            if (e.zone) {
                t_atom value;
                SETFLOAT(&value, *e.zone);
                outlet_anything(x->controlOutlet, gensym(e.path), 1, &value);
            }
            ++matches;
        } else if (argc == 1 && isFloatAtom(argv[0]) && e.zone) {
            setControl(x, e.zone, asFloat(atom_getfloat(&argv[0])));
            ++matches;
        } else {
            pd_error(x, "[zarn] %s: bad control argument: %s", x->displayName->c_str(), selector);
        }
    }
    return matches;
}

void zarn_any(t_zarn* x, t_symbol* s, int argc, t_atom* argv) {
    if (!x->processor) return;
    if (s == &s_bang) {
        dumpControls(x);
        return;
    }
    if (readOrSetControls(x, s->s_name, argc, argv) > 0) return;
    if (std::strcmp(s->s_name, "active") != 0) return;
    if (argc == 0) {
        t_atom value;
        SETFLOAT(&value, float(x->activeSetting));
        outlet_anything(x->controlOutlet, s, 1, &value);
    } else if (argc == 1 && isFloatAtom(argv[0])) {
        x->activeSetting = truncToInt(asFloat(atom_getfloat(&argv[0])));
        x->fade.start();
    }
}
