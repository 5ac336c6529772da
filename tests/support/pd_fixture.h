// Helpers for driving a plug-in object through the stand-in host.
#pragma once

#include <string>
#include <vector>

#include "host.h"
#include "zarn.h"

inline t_atom floatAtom(float f) {
    t_atom a;
    SETFLOAT(&a, f);
    return a;
}

// A number as Pd carries it, in a t_float: a double in Pd with 64-bit floats.
inline t_atom numberAtom(double value) {
    t_atom a;
    SETFLOAT(&a, t_float(value));
    return a;
}

inline t_atom symbolAtom(const char* s) {
    t_atom a;
    SETSYMBOL(&a, gensym(s));
    return a;
}

inline t_zarn* createObject(const char* className, std::vector<t_atom> args = {}) {
    return reinterpret_cast<t_zarn*>(
        host_create(host_find_class(className), int(args.size()), args.data()));
}

inline void destroyObject(t_zarn* x) { host_destroy(&x->header); }

inline void send(t_zarn* x, const char* selector, std::vector<t_atom> args = {}) {
    host_send(&x->header, gensym(selector), int(args.size()), args.data());
}

// Every console line and outlet message since the last call.
inline std::vector<std::string> takeLog() {
    std::vector<std::string> lines;
    for (int i = 0; i < host_log_count(); ++i) lines.push_back(host_log_line(i));
    host_log_clear();
    return lines;
}

// The signal vectors of one object: main inlet, inputs, outputs, each one
// block long. Output vectors start filled with a marker value.
struct SignalBlock {
    std::vector<std::vector<t_sample>> vectors;
    std::vector<t_sample*> pointers;

    SignalBlock(t_zarn* x, int n) {
        const int count = 1 + x->inputCount + x->outputCount;
        vectors.assign(size_t(count), std::vector<t_sample>(size_t(n), 0));
        for (auto& v : vectors) pointers.push_back(v.data());
        markOutputs(x, -999);
    }
    std::vector<t_sample>& input(int j) { return vectors[size_t(1 + j)]; }
    std::vector<t_sample>& output(t_zarn* x, int j) {
        return vectors[size_t(1 + x->inputCount + j)];
    }
    void markOutputs(t_zarn* x, t_sample value) {
        for (int j = 0; j < x->outputCount; ++j)
            for (auto& s : output(x, j)) s = value;
    }
    void connect(t_zarn* x, t_float rate) {
        host_dsp(&x->header, int(vectors[0].size()), rate, int(pointers.size()), pointers.data());
    }
};
