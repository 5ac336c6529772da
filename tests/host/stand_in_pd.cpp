/*
 * Implements the part of Pd's C API that the frame calls, keeping classes, symbols, each object's
 * inlets and outlets, a console log and one signal chain in file-level globals, and offers host_*
 * calls through which a test drives an object. A plug-in's setup fills the class table through
 * class_new and class_addmethod. host_create then makes an object, and host_send dispatches
 * messages to it. host_dsp, host_dsp_multi and host_dsp_add lay out signal records and call the
 * class's "dsp" method, whose dsp_add calls fill the chain that host_tick runs. The host's own
 * bookkeeping runs inside BusyScope, which host_is_busy reports to fault injection.
 */
#include "host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "multichannel_api.h"

namespace {

// A depth counter rather than a flag, so that nested host calls, such as pd_error inside
// host_dsp_add, stay busy until the outermost scope ends.
int busy = 0;
struct BusyScope {
    BusyScope() { ++busy; }
    ~BusyScope() { --busy; }
};

// One registered message: the function and the argument types given to class_addmethod, which
// host_send checks before calling.
struct Method {
    t_method fn;
    std::vector<t_atomtype> args;
};

}  // namespace

// The class record that class_new makes; t_class points at it, and an object's header stores it
// for dispatch.
struct _class {
    t_symbol* name;
    t_newmethod newmethod;
    t_method freemethod;
    size_t size;
    int flags;
    std::vector<t_atomtype> newArgs;
    // Looked up by a selector's text without making a string of it: an
    // object's messages must not allocate, and a long selector would.
    std::map<std::string, Method, std::less<>> methods;
    t_method anything = nullptr;
};

// index is the outlet's position among its owner's outlets and names it in log lines; type is
// compared with &s_signal to tell signal outlets apart.
struct _outlet {
    t_object* owner;
    int index;
    t_symbol* type;
};

struct _inlet {
    t_object* owner;
};

namespace {

std::vector<std::string> logLines;
std::vector<std::unique_ptr<_class>> classes;
// Each symbol's s_name points into its own key string, which stays put because std::map nodes
// never move.
std::map<std::string, std::unique_ptr<t_symbol>> symbols;
struct ObjectParts {
    std::vector<std::unique_ptr<_inlet>> inlets;
    std::vector<std::unique_ptr<_outlet>> outlets;
};
// pd_new creates each object's entry, so an object with no inlets or outlets still counts zero of
// each.
std::map<t_object*, ObjectParts> objects;
struct ChainEntry {
    t_perfroutine routine;
    std::vector<t_int> args;  // args[0] is unused, as in Pd's argument arrays
};
std::vector<ChainEntry> chain;

// vsnprintf cuts a line longer than 4095 characters down to that length.
std::string format(const char* fmt, va_list ap) {
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

std::string atomText(const t_atom& a) {
    char buf[64];
    switch (a.a_type) {
    case A_FLOAT:
    case A_DEFFLOAT:
        // Nine significant digits let a float be read back exactly; 0.1f prints as 0.100000001.
        std::snprintf(buf, sizeof buf, "%.9g", double(a.a_w.w_float));
        return buf;
    case A_SYMBOL:
    case A_DEFSYM:
        return a.a_w.w_symbol->s_name;
    default:
        return "?";
    }
}

}  // namespace

// ------------------------------------------------------------- Pd's API

t_symbol s_signal = {"signal", nullptr, nullptr};
t_symbol s_bang = {"bang", nullptr, nullptr};

// "signal" and "bang" return the fixed records, so that an outlet made with gensym("signal")
// compares equal to &s_signal.
t_symbol* gensym(const char* s) {
    BusyScope scope;
    if (!std::strcmp(s, "signal")) return &s_signal;
    if (!std::strcmp(s, "bang")) return &s_bang;
    auto& slot = symbols[s];
    if (!slot) {
        slot.reset(new t_symbol{nullptr, nullptr, nullptr});
        slot->s_name = symbols.find(s)->first.c_str();
    }
    return slot.get();
}

void nullfn(void) {}

t_class* class_new(t_symbol* name, t_newmethod newmethod, t_method freemethod,
                   size_t size, int flags, t_atomtype arg1, ...) {
    BusyScope scope;
    auto c = std::make_unique<_class>();
    c->name = name;
    c->newmethod = newmethod;
    c->freemethod = freemethod;
    c->size = size;
    c->flags = flags;
    va_list ap;
    va_start(ap, arg1);
    // Types are read as int because enums are promoted through "...", up to the A_NULL that ends
    // the list.
    for (int t = arg1; t != A_NULL; t = va_arg(ap, int)) c->newArgs.push_back(t_atomtype(t));
    va_end(ap);
    classes.push_back(std::move(c));
    return classes.back().get();
}

void class_addmethod(t_class* c, t_method fn, t_symbol* sel, t_atomtype arg1, ...) {
    BusyScope scope;
    Method m{fn, {}};
    va_list ap;
    va_start(ap, arg1);
    for (int t = arg1; t != A_NULL; t = va_arg(ap, int)) m.args.push_back(t_atomtype(t));
    va_end(ap);
    // Registering a selector again replaces its earlier method.
    c->methods[sel->s_name] = m;
}

// m_pd.h maps class_addanything to this name only for Pd's own sources.
#undef class_addanything
void class_addanything(t_class* c, t_method fn) { c->anything = fn; }

t_pd* pd_new(t_class* c) {
    BusyScope scope;
    // calloc gives a zeroed object of the class's size, and the class is stored in its header for
    // host_send and host_destroy.
    t_object* x = static_cast<t_object*>(std::calloc(1, c->size));
    x->ob_pd = c;
    objects[x];
    return &x->ob_pd;
}

t_inlet* inlet_new(t_object* owner, t_pd*, t_symbol*, t_symbol*) {
    BusyScope scope;
    auto& parts = objects[owner];
    parts.inlets.push_back(std::make_unique<_inlet>(_inlet{owner}));
    return parts.inlets.back().get();
}

t_outlet* outlet_new(t_object* owner, t_symbol* type) {
    BusyScope scope;
    auto& parts = objects[owner];
    int index = int(parts.outlets.size());
    parts.outlets.push_back(std::make_unique<_outlet>(_outlet{owner, index, type}));
    return parts.outlets.back().get();
}

void outlet_anything(t_outlet* x, t_symbol* s, int argc, t_atom* argv) {
    BusyScope scope;
    std::string line = "outlet " + std::to_string(x->index) + ": " + s->s_name;
    for (int i = 0; i < argc; ++i) line += " " + atomText(argv[i]);
    logLines.push_back(line);
}

t_float atom_getfloat(const t_atom* a) {
    // Only A_FLOAT gives its value; every other type, A_DEFFLOAT included, gives 0.
    return a->a_type == A_FLOAT ? a->a_w.w_float : 0;
}

void dsp_add(t_perfroutine f, int n, ...) {
    BusyScope scope;
    // The leading 0 puts the n arguments at indices 1 to n, where a perform routine reads them.
    ChainEntry e{f, {0}};
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; ++i) e.args.push_back(va_arg(ap, t_int));
    va_end(ap);
    chain.push_back(e);
}

void post(const char* fmt, ...) {
    BusyScope scope;
    va_list ap;
    va_start(ap, fmt);
    logLines.push_back("post: " + format(fmt, ap));
    va_end(ap);
}

void pd_error(const void*, const char* fmt, ...) {
    BusyScope scope;
    va_list ap;
    va_start(ap, fmt);
    logLines.push_back("error: " + format(fmt, ap));
    va_end(ap);
}

// ------------------------------------------------------ the test's side

int host_log_count(void) { return int(logLines.size()); }
// at() throws std::out_of_range for an index past the log.
const char* host_log_line(int i) { return logLines.at(size_t(i)).c_str(); }
void host_log_clear(void) { logLines.clear(); }
int host_is_busy(void) { return busy; }

t_class* host_find_class(const char* name) {
    // Searching from the back makes the most recent registration win when two classes share a
    // name.
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if (!std::strcmp((*it)->name->s_name, name)) return it->get();
    return nullptr;
}

t_object* host_create(t_class* c, int argc, t_atom* argv) {
    using gimme = void* (*)(t_symbol*, int, t_atom*);
    // Every creation method is called with the gimme signature: the class name, the count and the
    // atoms.
    return static_cast<t_object*>(reinterpret_cast<gimme>(reinterpret_cast<t_method>(c->newmethod))(c->name, argc, argv));
}

void host_destroy(t_object* x) {
    t_class* c = x->ob_pd;
    // The free method runs outside BusyScope, so its frees count as the frame's, and it runs
    // before the object's parts and memory are released.
    if (c->freemethod) reinterpret_cast<void (*)(t_object*)>(c->freemethod)(x);
    BusyScope scope;
    objects.erase(x);
    std::free(x);
}

int host_inlet_count(t_object* x) { return int(objects[x].inlets.size()); }
int host_outlet_count(t_object* x) { return int(objects[x].outlets.size()); }
int host_outlet_is_signal(t_object* x, int outlet) {
    return objects[x].outlets.at(size_t(outlet))->type == &s_signal;
}

void host_send(t_object* x, t_symbol* s, int argc, t_atom* argv) {
    t_class* c = x->ob_pd;
    auto m = c->methods.find(s->s_name);
    if (m != c->methods.end()) {
        // Internal methods cannot be reached from a message, as in Pd.
        bool internal = !m->second.args.empty() && m->second.args[0] == A_CANT;
        // A method found by name is called only with no arguments and only if it declares none.
        // Any argument gives an error line instead, so "bang" with one float is refused.
        if (internal || argc != 0 || !m->second.args.empty()) {
            pd_error(x, "%s: bad arguments for message '%s'", c->name->s_name, s->s_name);
            return;
        }
        reinterpret_cast<void (*)(t_object*)>(m->second.fn)(x);
        return;
    }
    // A selector with no method goes to the anything method, and with neither it is dropped
    // silently.
    if (c->anything)
        reinterpret_cast<void (*)(t_object*, t_symbol*, int, t_atom*)>(c->anything)(x, s, argc, argv);
}

namespace {

// The signals of the most recent chain, as Pd 0.54 and later lay out their
// records (an older Pd's records begin alike).
struct ChainSignals {
    // Sized once in host_dsp_add before any pointer is taken, so pointers into it stay valid; the
    // replacement for signal i sits at count + i.
    std::vector<pd_multichannel::Signal> records;  // one per signal, then the outputs' replacements
    std::vector<t_signal*> pointers;               // the array the dsp method gets
    std::vector<t_sample*> vecs;                   // the test's vectors
    std::vector<int> room;                         // channels each of them holds
    std::vector<int> outChannels;                  // per output: its channels, 0 until set
    int firstOutput = 0;
    int n = 0;
    t_float sr = 0;
};
ChainSignals signals;
// Vectors of the host's own, for outputs with too little room, kept while
// the chain stands.
std::vector<std::vector<t_sample>> ownVectors;

const char* className(t_object* x) { return x->ob_pd->name->s_name; }

}  // namespace

void host_dsp_add(t_object* x, int n, t_float sr, int nvec, t_sample** vecs, const int* chans) {
    t_class* c = x->ob_pd;
    const bool multichannel = c->flags & kMultichannelClass;
    {
        BusyScope scope;
        // Each call starts the records afresh, so host_output_vector and signal_setmultiout see
        // only the object added last.
        signals = ChainSignals{};
        const size_t count = size_t(nvec > 0 ? nvec : 0);
        signals.records.resize(2 * count);
        // Signal 0 is the main inlet, then one per inlet_new inlet; with two extra inlets, the
        // first output is signal 3. Only signal outlets count toward outputs.
        signals.firstOutput = 1 + host_inlet_count(x);
        int outputs = 0;
        for (const auto& o : objects[x].outlets) outputs += o->type == &s_signal;
        signals.n = n;
        signals.sr = sr;
        for (size_t i = 0; i < count; ++i) {
            const bool output = int(i) >= signals.firstOutput && int(i) < signals.firstOutput + outputs;
            signals.vecs.push_back(vecs[i]);
            signals.room.push_back(chans[i]);
            // An output of a multichannel object has no vector until the
            // object gives it its channel count.
            pd_multichannel::Signal& r = signals.records[i];
            r.s_length = n;
            r.s_vec = output && multichannel ? nullptr : vecs[i];
            r.s_sr = sr;
            r.s_nchans = output && multichannel ? 0 : chans[i];
            signals.pointers.push_back(reinterpret_cast<t_signal*>(&r));
            if (output) signals.outChannels.push_back(multichannel ? 0 : 1);
        }
        // This check comes after the records are built, and the early return skips the dsp method,
        // so the object adds nothing to the chain.
        if (!multichannel)
            for (int i = 0; i < signals.firstOutput && i < nvec; ++i)
                if (chans[i] > 1) {
                    pd_error(x, "object %s can't take multichannel inputs", className(x));
                    return;
                }
    }
    auto m = c->methods.find("dsp");
    if (m != c->methods.end())
        reinterpret_cast<void (*)(t_object*, t_signal**)>(m->second.fn)(x, signals.pointers.data());
    BusyScope scope;
    // Outputs still at 0 channels after the dsp method get an error line, but only when the class
    // has a "dsp" method.
    for (size_t j = 0; j < signals.outChannels.size(); ++j)
        if (signals.outChannels[j] == 0 && m != c->methods.end())
            pd_error(x, "stand-in: %s gave output %d no channel count", className(x), int(j));
}

void host_dsp_multi(t_object* x, int n, t_float sr, int nvec, t_sample** vecs, const int* chans) {
    {
        BusyScope scope;
        // Vectors from signal_setmultiout are dropped together with the chain that used them.
        chain.clear();
        ownVectors.clear();
    }
    host_dsp_add(x, n, sr, nvec, vecs, chans);
}

void host_dsp(t_object* x, int n, t_float sr, int nvec, t_sample** vecs) {
    std::vector<int> mono;
    {
        BusyScope scope;
        mono.assign(size_t(nvec > 0 ? nvec : 0), 1);
    }
    host_dsp_multi(x, n, sr, nvec, vecs, mono.data());
}

void signal_setmultiout(t_signal** sig, int nchans) {
    BusyScope scope;
    const int count = int(signals.vecs.size());
    const int end = signals.firstOutput + int(signals.outChannels.size());
    int i = signals.firstOutput;
    while (i < end && signals.pointers[size_t(i)] != *sig) ++i;
    // sig must be the slot in the array the dsp method got, not merely a pointer holding the same
    // record.
    if (i >= end || sig != &signals.pointers[size_t(i)]) {
        pd_error(nullptr, "stand-in: signal_setmultiout on no output of the chain");
        return;
    }
    pd_multichannel::Signal& r = signals.records[size_t(count + i)];
    // The replacement copies the output's length and rate, then takes the test's vector for that
    // signal.
    r = signals.records[size_t(i)];
    r.s_nchans = nchans;
    r.s_vec = signals.vecs[size_t(i)];
    if (nchans > signals.room[size_t(i)] || nchans < 1) {
        pd_error(nullptr, "stand-in: output %d asked for %d channels, room for %d", i - signals.firstOutput,
                 nchans, signals.room[size_t(i)]);
        // With room for 2 channels, n of 64 and 4 channels asked for, the host gives 256 zeroed
        // samples; asking for 0 or fewer channels gives an empty vector.
        ownVectors.emplace_back(size_t(nchans > 0 ? nchans : 0) * size_t(signals.n), 0);
        r.s_vec = ownVectors.back().data();
    }
    // Pd makes a new signal record and puts it in the array.
    *sig = reinterpret_cast<t_signal*>(&r);
    signals.outChannels[size_t(i - signals.firstOutput)] = nchans;
}

int host_output_channels(int j) { return signals.outChannels.at(size_t(j)); }

t_sample* host_output_vector(int j) {
    const size_t i = size_t(signals.firstOutput + j);
    // at() throws for an index past the chain's signals.
    return reinterpret_cast<pd_multichannel::Signal*>(signals.pointers.at(i))->s_vec;
}

int host_class_flags(t_class* c) { return c->flags; }

void host_tick(void) {
    // Routines run in the order dsp_add added them, each given its argument array from index 0.
    for (ChainEntry& e : chain) e.routine(e.args.data());
}

int host_chain_size(void) { return int(chain.size()); }
