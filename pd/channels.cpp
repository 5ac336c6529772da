#include "channels.h"

#include <cstdlib>
#include <cstring>

#include "multichannel_api.h"
#include "runs.h"

// Pd built with 64-bit floats hands the plug-in double samples. The
// processors compute in floats all the same: every input block is narrowed
// into a float buffer and the results widened. With 32-bit floats the
// processors read and write Pd's own vectors.
static constexpr bool kNarrowsInputs = sizeof(t_sample) != sizeof(float);

// ------------------------------------------------------------- processors

// The effects that record are about 256 KiB, past the size from which
// malloc serves a block from fresh pages of its own (glibc: 128 KiB at
// first), so each such processor would start at the same offset within a
// page, and with hundreds of objects the fields that every block reads
// would all fall in the same few sets of the L1 cache. A small processor
// is placed as malloc places it.
// Per thread: a host may run Pd instances on threads of their own. A
// WebAssembly build without threads (the platform runner's) has one thread,
// and its linker takes no thread-local storage.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define ZARN_PER_THREAD
#else
#define ZARN_PER_THREAD thread_local
#endif

void* zarn_place_processor(size_t size, void*& block) {
    constexpr size_t kStaggerFrom = 128 * 1024;
    static ZARN_PER_THREAD unsigned placed = 0;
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
static float* sameFieldIn(const zarn_channels& c, dsp* other, float* zone) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(c.first.processor);
    const uintptr_t field = reinterpret_cast<uintptr_t>(zone);
    if (field < base || field - base > c.plugin->size - sizeof(float)) return nullptr;
    return reinterpret_cast<float*>(reinterpret_cast<char*>(other) + (field - base));
}

void zarn_channels_set(const zarn_channels& c, float* zone, float value) {
    *zone = value;
    for (int32_t k = 0; k < c.otherCount; ++k)
        if (float* field = sameFieldIn(c, c.others[k].processor, zone)) *field = value;
}

dsp* zarn_channels_processor(const zarn_channels& c, int32_t k) {
    if (k == 0) return c.first.processor;
    return k > 0 && k <= c.otherCount ? c.others[k - 1].processor : nullptr;
}

// Channel processors past channel `channels` - 1 go, with their state.
static void releaseProcessorsFrom(zarn_channels& c, int32_t channels) {
    const int32_t keep = channels > 1 ? channels - 1 : 0;
    while (c.otherCount > keep) {
        const zarn_processor& gone = c.others[--c.otherCount];
        destroyProcessor(gone.processor, gone.block);
    }
}

// A processor for every channel up to `channels`; false when memory ran
// out, with only those there were before.
static bool provideProcessors(zarn_channels& c, int32_t channels, int32_t rate, const PdUI* ui) {
    const int32_t wanted = channels - 1;
    if (wanted <= c.otherCount) return true;
    if (wanted > c.otherRoom) {
        auto* table = static_cast<zarn_processor*>(std::calloc(size_t(wanted), sizeof(zarn_processor)));
        if (!table) return false;
        if (c.otherCount > 0) std::memcpy(table, c.others, sizeof(zarn_processor) * size_t(c.otherCount));
        std::free(c.others);
        c.others = table;
        c.otherRoom = wanted;
    }
    const int32_t had = c.otherCount;
    while (c.otherCount < wanted) {
        zarn_processor& fresh = c.others[c.otherCount];
        void* storage = zarn_place_processor(c.plugin->size, fresh.block);
        if (!storage) {
            releaseProcessorsFrom(c, had + 1);
            return false;
        }
        fresh.processor = c.plugin->construct(storage);
        fresh.processor->init(rate);
        for (int32_t i = 0; i < ui->nelems; ++i)
            if (float* zone = ui->elems[i].zone)
                if (float* field = sameFieldIn(c, fresh.processor, zone)) *field = *zone;
        ++c.otherCount;
    }
    return true;
}

// ---------------------------------------------------------------- lifetime

bool zarn_channels_create(zarn_channels& c, const zarn_plugin_info& plugin, int32_t rate, bool multichannel) {
    c = zarn_channels{};
    c.count = 1;
    c.plugin = &plugin;
    c.multichannel = multichannel;
    void* storage = zarn_place_processor(plugin.size, c.firstBlock);
    if (!storage) return false;
    c.first.processor = plugin.construct(storage);
    c.inputCount = c.first.processor->getNumInputs();
    c.outputCount = c.first.processor->getNumOutputs();
    if (c.outputCount > 0) {
        c.outputVectors = static_cast<t_sample**>(std::calloc(size_t(c.outputCount), sizeof(t_sample*)));
        if (!c.outputVectors) return false;
    }
    c.first.processor->init(rate);
    return true;
}

// Frees the chain; the outputs are silent until the next.
static void dropChain(zarn_channels& c) {
    std::free(c.chain);
    c.chain = nullptr;
    c.first.inputs = c.first.scratch = nullptr;
    c.first.outputs = nullptr;
    c.later = nullptr;
    c.stages = nullptr;
    c.stagedInputs = 0;
}

void zarn_channels_free(zarn_channels& c) {
    dropChain(c);
    releaseProcessorsFrom(c, 1);
    std::free(c.others);
    destroyProcessor(c.first.processor, c.firstBlock);
    std::free(c.outputVectors);
    c = zarn_channels{};
}

// ------------------------------------------------------------------- chain

// Channels an input signal brings. In a Pd without multichannel signals
// the record has no such field, and every signal is mono.
static int32_t channelsIn(const zarn_channels& c, const t_signal* s) { return c.multichannel ? signalChannels(s) : 1; }

// Channels an input counts for: one at least, a signal of none being
// silence.
static int32_t channelsOf(const zarn_channels& c, const t_signal* s) {
    const int32_t m = channelsIn(c, s);
    return m > 1 ? m : 1;
}

int32_t zarn_channels_wanted(const zarn_channels& c, t_signal** in) {
    int32_t channels = 1;
    for (int32_t i = 0; i < c.inputCount; ++i)
        if (channelsOf(c, in[i]) > channels) channels = channelsOf(c, in[i]);
    return channels;
}

// Whether compute must read input `in` from a copy rather than from Pd's
// vector. Each channel computes into scratch from its own inputs, and only
// then is its output written to Pd's vector, before the next channel
// computes. An output in the very memory of an input of as many channels
// therefore overwrites only what that channel has read, as in a mono
// object; any other overlap could overwrite what a later channel is still
// to read (an input of fewer channels is read by several). With 64-bit
// samples every input is narrowed, and a signal of no channels is silence.
static bool needsStaging(const zarn_channels& c, const t_signal* in, int32_t channels, int n) {
    if (kNarrowsInputs || channelsIn(c, in) < 1) return true;
    if (channels == 1) return false;
    const int32_t m = channelsOf(c, in);
    const auto inFirst = reinterpret_cast<uintptr_t>(in->s_vec);
    const auto inEnd = inFirst + sizeof(t_sample) * size_t(m) * size_t(n);
    for (int32_t j = 0; j < c.outputCount; ++j) {
        const auto outFirst = reinterpret_cast<uintptr_t>(c.outputVectors[j]);
        const auto outEnd = outFirst + sizeof(t_sample) * size_t(channels) * size_t(n);
        const bool meets = outFirst < inEnd && inFirst < outEnd;
        if (meets && !(outFirst == inFirst && m == channels)) return true;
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

// The chain's tables, in one allocation that starts on a cache line: the
// channels past the first, every channel's pointer tables, the staged
// inputs; then the scratch samples and the copies of staged inputs, each
// run of samples on a line of its own. One set of scratch blocks serves
// every channel: a channel's output is written out of it before the next
// channel computes. Sets channel 0's tables; false when memory ran out.
static bool newChain(zarn_channels& c, t_signal** in, int32_t channels, int n) {
    constexpr size_t kLine = 64, kPointer = alignof(void*);
    const size_t N = size_t(channels), inputs = size_t(c.inputCount), outputs = size_t(c.outputCount);
    const size_t length = size_t(n > 0 ? n : 1);
    int32_t staged = 0;
    size_t stagedSamples = 0;
    for (size_t i = 0; i < inputs; ++i)
        if (needsStaging(c, in[i], channels, n)) {
            const size_t samples = size_t(channelsOf(c, in[i])) * length;
            if (samples > size_t(INT32_MAX)) return false;
            ++staged;
            stagedSamples += samples;
        }
    size_t total = 0, laterTable, inputTable, scratchTable, outputTable, stageTable, scratchSamples,
           stageSamples;
    if (!reserve(total, laterTable, N - 1, sizeof(zarn_channel), kPointer)
        || !reserve(total, inputTable, N * inputs, sizeof(float*), kPointer)
        || !reserve(total, scratchTable, outputs, sizeof(float*), kPointer)
        || !reserve(total, outputTable, N * outputs, sizeof(t_sample*), kPointer)
        || !reserve(total, stageTable, size_t(staged), sizeof(zarn_stage), kPointer)
        || !reserve(total, scratchSamples, outputs, length * sizeof(float), kLine)
        || !reserve(total, stageSamples, stagedSamples, sizeof(float), kLine))
        return false;
    // Room to find a line in what malloc gives.
    void* raw = total <= SIZE_MAX / 2 ? std::malloc(total + kLine - 1) : nullptr;
    if (!raw) return false;
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kLine - 1) / kLine * kLine);

    auto* later = reinterpret_cast<zarn_channel*>(base + laterTable);
    auto channel = [&](size_t k) -> zarn_channel& { return k == 0 ? c.first : later[k - 1]; };
    auto* inputBlocks = reinterpret_cast<float**>(base + inputTable);
    auto* scratch = reinterpret_cast<float**>(base + scratchTable);
    auto* outputPlaces = reinterpret_cast<t_sample**>(base + outputTable);
    for (size_t j = 0; j < outputs; ++j)
        scratch[j] = reinterpret_cast<float*>(base + scratchSamples) + j * length;
    for (size_t k = 0; k < N; ++k) {
        channel(k) = {zarn_channels_processor(c, int32_t(k)), inputBlocks + k * inputs, scratch,
                      outputPlaces + k * outputs};
        for (size_t j = 0; j < outputs; ++j) channel(k).outputs[j] = c.outputVectors[j] + k * size_t(n);
    }
    float* stage = reinterpret_cast<float*>(base + stageSamples);
    std::memset(stage, 0, sizeof(float) * stagedSamples);
    auto* stages = reinterpret_cast<zarn_stage*>(base + stageTable);
    zarn_stage* nextStage = stages;
    for (size_t i = 0; i < inputs; ++i) {
        const size_t m = size_t(channelsOf(c, in[i]));
        float* source = asFloats(in[i]->s_vec);
        if (needsStaging(c, in[i], channels, n)) {
            // A signal of no channels copies nothing, and its copy stays silent.
            const bool silent = channelsIn(c, in[i]) < 1;
            *nextStage++ = {silent ? nullptr : in[i]->s_vec, stage, silent ? 0 : int32_t(m * size_t(n > 0 ? n : 0))};
            source = stage;
            stage += m * length;
        }
        // An input with fewer channels than the output is reused cyclically.
        for (size_t k = 0; k < N; ++k) channel(k).inputs[i] = source + k % m * size_t(n);
    }
    c.chain = raw;
    c.later = later;
    c.stages = stages;
    c.stagedInputs = staged;
    return true;
}

bool zarn_channels_build(zarn_channels& c, t_signal** in, int32_t channels, int n, int32_t rate, const PdUI* ui) {
    dropChain(c);
    c.count = channels;
    if (!provideProcessors(c, channels, rate, ui)) return false;
    if (!newChain(c, in, channels, n)) {
        dropChain(c);
        return false;
    }
    releaseProcessorsFrom(c, channels);
    return true;
}

// ------------------------------------------------------------------ signal

#if PD_FLOATSIZE == 32
static void readBlock(float* to, const t_sample* from, int n) { copySamples(to, from, n); }
#else
static void readBlock(float* to, const t_sample* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = static_cast<float>(from[i]);
}
#endif

void zarn_channels_stage(const zarn_channels& c) {
    for (int32_t i = 0; i < c.stagedInputs; ++i) {
        const zarn_stage& s = c.stages[i];
        readBlock(s.to, s.from, s.samples);
    }
}
