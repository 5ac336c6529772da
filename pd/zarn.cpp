#include "zarn.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "bypass.h"
#include "convert.h"
#include "entry.h"
#include "runs.h"

// Class-wide state, set once by the setup entry. Every plug-in carries its
// own copy: the plug-ins are built with hidden visibility, so nothing here
// is shared between plug-ins loaded side by side.
static t_class* zarn_class;
static const zarn_plugin_info* plugin;
static t_symbol *s_button, *s_checkbox, *s_vslider, *s_hslider, *s_nentry,
    *s_vbargraph, *s_hbargraph;

// Pd built with 64-bit floats hands the plug-in double samples. The
// processors compute in floats all the same: the frame narrows each input
// block into a float buffer and widens the results. With 32-bit floats the
// processors read and write Pd's own vectors, as ever.
static constexpr bool kNarrowsInputs = sizeof(t_sample) != sizeof(float);

static constexpr int32_t kDefaultRate = 44100;
static constexpr int kDefaultBlock = 64;  // Pd's usual block, until the chain says

void zarn_setup(const zarn_plugin_info& info) {
    plugin = &info;
    zarn_class = class_new(gensym(info.className), (t_newmethod)(t_method)zarn_new,
                           (t_method)zarn_free, sizeof(t_zarn), CLASS_DEFAULT, A_GIMME, A_NULL);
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

// ---------------------------------------------------------------- lifetime

// Frees a table of `count` owned buffers and the buffers.
static void freeBlocks(float**& table, int32_t count) {
    if (!table) return;
    for (int32_t i = 0; i < count; ++i) std::free(table[i]);
    std::free(table);
    table = nullptr;
}

// Where a processor goes. The effects that record are about 256 KiB, past
// the size from which malloc serves a block from fresh pages of its own
// (glibc: 128 KiB at first), so each such processor starts at the same
// offset within a page. With hundreds of objects, the fields that every
// block reads then all fall in the same few sets of the L1 cache and evict
// one another. Each large processor is therefore placed a rotating 1 to 64
// cache lines into its block. What that saves each recording effect in
// real Pd: bench/RESULTS.md, "Fast paths". A small processor gains
// nothing and is placed as malloc places it. Returns where to build the
// processor and sets `block` to the allocation; null when out of memory.
static void* placeProcessor(size_t size, void*& block) {
    constexpr size_t kStaggerFrom = 128 * 1024;
    static unsigned placed = 0;
    const size_t shift = size >= kStaggerFrom ? 64 * (placed++ % 64 + 1) : 0;
    block = std::malloc(size + shift);
    return block ? static_cast<char*>(block) + shift : nullptr;
}

static void releaseOwned(t_zarn* x) {
    delete x->displayName;
    if (x->processor) x->processor->~dsp();
    std::free(x->processorBlock);
    delete x->registry;
    std::free(x->inputVectors);
    std::free(x->outputVectors);
    freeBlocks(x->scratch, x->outputCount);
    freeBlocks(x->narrowed, x->inputCount);
    x->displayName = nullptr;
    x->processor = nullptr;
    x->processorBlock = nullptr;
    x->registry = nullptr;
    x->inputVectors = x->outputVectors = nullptr;
}

template <typename T>
static T** allocTable(int32_t entries) {
    return static_cast<T**>(std::calloc(static_cast<size_t>(entries), sizeof(T*)));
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
    if (x->inputCount > 0) {
        if (!(x->inputVectors = allocTable<t_sample>(x->inputCount))) return false;
        if (kNarrowsInputs && !(x->narrowed = allocTable<float>(x->inputCount))) return false;
    }
    if (x->outputCount > 0) {
        if (!(x->outputVectors = allocTable<t_sample>(x->outputCount))) return false;
        if (!(x->scratch = allocTable<float>(x->outputCount))) return false;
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
    x->registry = nullptr;
    x->displayName = nullptr;
    x->inputCount = x->outputCount = 0;
    x->inputVectors = x->outputVectors = nullptr;
    x->scratch = x->narrowed = nullptr;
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

// A fresh buffer of n floats for each of the `count` entries of a table;
// on failure the table goes with its buffers.
static void allocBlocks(float**& table, int32_t count, int n) {
    if (!table || count <= 0) return;
    for (int32_t i = 0; i < count; ++i) {
        std::free(table[i]);
        table[i] = nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        table[i] = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n > 0 ? n : 1)));
        if (!table[i]) {
            freeBlocks(table, i);
            return;
        }
    }
}

// The block buffers: scratch for the outputs and, with 64-bit samples, one
// per input. Without any of them the object stays silent: its scratch goes.
static void allocBuffers(t_zarn* x, int n) {
    allocBlocks(x->scratch, x->outputCount, n);
    if (!kNarrowsInputs || x->inputCount <= 0) return;
    allocBlocks(x->narrowed, x->inputCount, n);
    if (!x->narrowed) freeBlocks(x->scratch, x->outputCount);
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
    for (int32_t i = 0; i < x->inputCount; ++i) x->inputVectors[i] = sp[1 + i]->s_vec;
    for (int32_t i = 0; i < x->outputCount; ++i)
        x->outputVectors[i] = sp[1 + x->inputCount + i]->s_vec;
    allocBuffers(x, n);
}

#if PD_FLOATSIZE == 32
// The inputs as compute reads them: Pd's own vectors.
static float** blockInputs(t_zarn* x, int) { return x->inputVectors; }

static void writeBlock(t_sample* to, const float* from, int n) { copySamples(to, from, n); }
#else
// The inputs as compute reads them: this block of each narrowed to floats,
// which also keeps them whole where Pd lets an output share their memory.
static float** blockInputs(t_zarn* x, int n) {
    for (int32_t j = 0; j < x->inputCount; ++j)
        for (int i = 0; i < n; ++i) x->narrowed[j][i] = static_cast<float>(x->inputVectors[j][i]);
    return x->narrowed;
}

static void writeBlock(t_sample* to, const float* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
}
#endif

// One block of the crossfade. Fading in, the dry signal is left and the
// effect enters; fading out, the other way round. Without as many inputs as
// outputs there is no dry signal, and silence takes its place.
static void crossfadeBlock(t_zarn* x, float** inputs, int n) {
    const float g = x->fade.gain();
    const float d = x->fade.step(n);
    --x->fade.left;
    x->processor->compute(n, inputs, x->scratch);
    const bool fadingIn = x->activeSetting != 0;
    const bool hasDry = x->inputCount == x->outputCount;
    // An output may share its input's memory: each sample is read before
    // it is written.
    for (int32_t j = 0; j < x->outputCount; ++j) {
        const float* wet = x->scratch[j];
        const float* dry = hasDry ? inputs[j] : nullptr;
        fadeSamples(x->outputVectors[j], fadingIn ? dry : wet, fadingIn ? wet : dry, n, g, d);
    }
}

t_int* zarn_perform(t_int* w) {
    t_zarn* x = reinterpret_cast<t_zarn*>(w[1]);
    const int n = static_cast<int>(w[2]);
    if (!x->processor || !x->scratch || n <= 0) return w + 3;
    float** inputs = blockInputs(x, n);
    if (x->fade.running()) {
        crossfadeBlock(x, inputs, n);
    } else if (x->activeSetting != 0) {
        x->processor->compute(n, inputs, x->scratch);
        for (int32_t j = 0; j < x->outputCount; ++j) writeBlock(x->outputVectors[j], x->scratch[j], n);
    } else if (x->inputCount == x->outputCount) {
        // Through scratch, so an output sharing an input's memory loses nothing.
        for (int32_t j = 0; j < x->inputCount; ++j) copySamples(x->scratch[j], inputs[j], n);
        for (int32_t j = 0; j < x->outputCount; ++j) writeBlock(x->outputVectors[j], x->scratch[j], n);
    } else {
        for (int32_t j = 0; j < x->outputCount; ++j)
            std::memset(x->outputVectors[j], 0, sizeof(t_sample) * static_cast<size_t>(n));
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
            *e.zone = asFloat(atom_getfloat(&argv[0]));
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
