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

namespace {

int busy = 0;
struct BusyScope {
    BusyScope() { ++busy; }
    ~BusyScope() { --busy; }
};

struct Method {
    t_method fn;
    std::vector<t_atomtype> args;
};

}  // namespace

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
std::map<std::string, std::unique_ptr<t_symbol>> symbols;
struct ObjectParts {
    std::vector<std::unique_ptr<_inlet>> inlets;
    std::vector<std::unique_ptr<_outlet>> outlets;
};
std::map<t_object*, ObjectParts> objects;
struct ChainEntry {
    t_perfroutine routine;
    std::vector<t_int> args;  // args[0] is unused, as in Pd's argument arrays
};
std::vector<ChainEntry> chain;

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
    c->methods[sel->s_name] = m;
}

// m_pd.h maps class_addanything to this name only for Pd's own sources.
#undef class_addanything
void class_addanything(t_class* c, t_method fn) { c->anything = fn; }

t_pd* pd_new(t_class* c) {
    BusyScope scope;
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
    return a->a_type == A_FLOAT ? a->a_w.w_float : 0;
}

void dsp_add(t_perfroutine f, int n, ...) {
    BusyScope scope;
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
const char* host_log_line(int i) { return logLines.at(size_t(i)).c_str(); }
void host_log_clear(void) { logLines.clear(); }
int host_is_busy(void) { return busy; }

t_class* host_find_class(const char* name) {
    for (auto it = classes.rbegin(); it != classes.rend(); ++it)
        if (!std::strcmp((*it)->name->s_name, name)) return it->get();
    return nullptr;
}

t_object* host_create(t_class* c, int argc, t_atom* argv) {
    using gimme = void* (*)(t_symbol*, int, t_atom*);
    return static_cast<t_object*>(reinterpret_cast<gimme>(reinterpret_cast<t_method>(c->newmethod))(c->name, argc, argv));
}

void host_destroy(t_object* x) {
    t_class* c = x->ob_pd;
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
        if (internal || argc != 0 || !m->second.args.empty()) {
            pd_error(x, "%s: bad arguments for message '%s'", c->name->s_name, s->s_name);
            return;
        }
        reinterpret_cast<void (*)(t_object*)>(m->second.fn)(x);
        return;
    }
    if (c->anything)
        reinterpret_cast<void (*)(t_object*, t_symbol*, int, t_atom*)>(c->anything)(x, s, argc, argv);
}

void host_dsp(t_object* x, int n, t_float sr, int nvec, t_sample** vecs) {
    std::vector<t_signal> signals;
    std::vector<t_signal*> pointers;
    {
        BusyScope scope;
        signals.resize(size_t(nvec > 0 ? nvec : 1));
        pointers.reserve(size_t(nvec));
        chain.clear();
    }
    for (int i = 0; i < nvec; ++i) {
        std::memset(&signals[size_t(i)], 0, sizeof(t_signal));
        signals[size_t(i)].s_n = n;
        signals[size_t(i)].s_sr = sr;
        signals[size_t(i)].s_vec = vecs[i];
        signals[size_t(i)].s_vecsize = n;
        pointers.push_back(&signals[size_t(i)]);
    }
    t_class* c = x->ob_pd;
    auto m = c->methods.find("dsp");
    if (m != c->methods.end())
        reinterpret_cast<void (*)(t_object*, t_signal**)>(m->second.fn)(x, pointers.data());
}

void host_tick(void) {
    for (ChainEntry& e : chain) e.routine(e.args.data());
}

int host_chain_size(void) { return int(chain.size()); }
