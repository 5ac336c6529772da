#include "zarn.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bypass.h"
#include "convert.h"
#include "entry.h"
#include "multichannel_api.h"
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

// ---------------------------------------------------------------- lifetime

static void releaseOwned(t_zarn* x) {
    delete x->displayName;
    zarn_channels_free(x->channels);
    delete x->registry;
    x->displayName = nullptr;
    x->registry = nullptr;
}

// Creates the owned parts; false when memory ran out.
static bool createParts(t_zarn* x, t_symbol* instanceName, int32_t creationRate) {
    try {
        x->displayName = new (std::nothrow) std::string(plugin->className);
        if (!x->displayName || !zarn_channels_create(x->channels, *plugin, creationRate, setMultiOut != nullptr)) return false;
        x->registry = new (std::nothrow) PdUI(instanceName ? instanceName->s_name : nullptr);
        if (!x->registry) return false;
        if (instanceName) *x->displayName += std::string(" ") + instanceName->s_name;
    } catch (const std::bad_alloc&) {
        return false;
    }
    x->channels.first.processor->buildUserInterface(x->registry);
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
    x->channels = zarn_channels{};
    x->registry = nullptr;
    x->displayName = nullptr;
    x->controlOutlet = nullptr;

    if (!createParts(x, instanceName, rate > 0 ? rate : kDefaultRate)) {
        // Inert: only the main inlet, and every entry point ignores it.
        releaseOwned(x);
        return x;
    }
    for (int32_t i = 0; i < x->channels.inputCount; ++i)
        inlet_new(&x->header, &x->header.ob_pd, &s_signal, &s_signal);
    x->controlOutlet = outlet_new(&x->header, nullptr);
    for (int32_t i = 0; i < x->channels.outputCount; ++i) outlet_new(&x->header, &s_signal);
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
    x->channels.first.processor->init(x->initRate);
    if (saved) {
        for (int32_t i = 0; i < ui->nelems; ++i)
            if (ui->elems[i].zone) *ui->elems[i].zone = saved[i];
        std::free(saved);
    }
}

void zarn_dsp(t_zarn* x, t_signal** sp) {
    if (!x->registry) return;
    const int n = sp[0]->s_n;
    if (x->initRate <= 0) initAtHostRate(x, asFloat(sp[0]->s_sr));
    if (n > 0) x->fade.length = fadeUnitsFor(x->initRate, n);
    // A crossfade left running from before cannot outlast the new length:
    // with blocks longer than a tenth of the rate it ends at once.
    if (x->fade.left > x->fade.length) x->fade.left = x->fade.length;
    dsp_add(zarn_perform, 2, reinterpret_cast<t_int>(x), static_cast<t_int>(n));

    // The outputs have as many channels as the widest input; the main
    // inlet (signal 0) takes messages only and does not count.
    zarn_channels& c = x->channels;
    t_signal** in = sp + 1;
    t_signal** out = sp + 1 + c.inputCount;
    const int32_t channels = zarn_channels_wanted(c, in);
    for (int32_t j = 0; j < c.outputCount; ++j) {
        if (setMultiOut) setMultiOut(&out[j], channels);
        c.outputVectors[j] = out[j]->s_vec;
    }
    // Silent until a later build succeeds.
    if (!zarn_channels_build(c, in, channels, n, x->initRate, x->registry))
        pd_error(x, "[zarn] %s: no memory for %d channel%s", x->displayName->c_str(), int(channels),
                 channels == 1 ? "" : "s");
}

#if PD_FLOATSIZE == 32
static void writeBlock(t_sample* to, const float* from, int n) { copySamples(to, from, n); }
#else
static void writeBlock(t_sample* to, const float* from, int n) {
    for (int i = 0; i < n; ++i) to[i] = from[i];
}
#endif

// Every output, all its channels, silent.
static void silence(const zarn_channels& c, int n) {
    for (int32_t j = 0; j < c.outputCount; ++j)
        std::memset(c.outputVectors[j], 0, sizeof(t_sample) * size_t(c.count) * size_t(n));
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
    const bool hasDry = x->channels.inputCount == x->channels.outputCount;
    const int32_t outputs = x->channels.outputCount;
    zarn_each_channel(x->channels, [=](dsp* p, float** in, float** wet, t_sample** out) {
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
    const zarn_channels& c = x->channels;
    if (n <= 0) return w + 3;
    if (!c.first.scratch) {
        silence(c, n);
        return w + 3;
    }
    if (c.stagedInputs > 0) zarn_channels_stage(c);
    const int32_t inputs = c.inputCount, outputs = c.outputCount;
    if (x->fade.running()) {
        crossfadeBlock(x, n);
    } else if (x->activeSetting != 0) {
        zarn_each_channel(c, [=](dsp* p, float** in, float** wet, t_sample** out) {
            p->compute(n, in, wet);
            for (int32_t j = 0; j < outputs; ++j) writeBlock(out[j], wet[j], n);
        });
    } else if (inputs == outputs) {
        zarn_each_channel(c, [=](dsp*, float** in, float** dry, t_sample** out) {
            // Through scratch, so an output sharing an input's memory loses nothing.
            for (int32_t j = 0; j < inputs; ++j) copySamples(dry[j], in[j], n);
            for (int32_t j = 0; j < outputs; ++j) writeBlock(out[j], dry[j], n);
        });
    } else {
        silence(c, n);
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
            zarn_channels_set(x->channels, e.zone, asFloat(atom_getfloat(&argv[0])));
            ++matches;
        } else {
            pd_error(x, "[zarn] %s: bad control argument: %s", x->displayName->c_str(), selector);
        }
    }
    return matches;
}

void zarn_any(t_zarn* x, t_symbol* s, int argc, t_atom* argv) {
    if (!x->registry) return;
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
