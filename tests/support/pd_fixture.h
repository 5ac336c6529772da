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

// What the tests read of an object, here alone: the rest they learn from
// its messages, inlets, outlets and signals, as a patch does.
inline int inputCount(const t_zarn* x) { return x->channels.inputCount; }
inline int outputCount(const t_zarn* x) { return x->channels.outputCount; }
// The processor of channel k; null past the channels or in an inert object.
inline dsp* processorOf(const t_zarn* x, int k = 0) { return zarn_channels_processor(x->channels, k); }
// The processors the object holds, one per channel of the last chain that
// had the memory.
inline int processorCount(const t_zarn* x) { return x->channels.first.processor ? 1 + x->channels.otherCount : 0; }
// An object whose creation ran out of memory: every entry point ignores it.
inline bool isInert(const t_zarn* x) { return x->registry == nullptr; }
inline const PdUI* registryOf(const t_zarn* x) { return x->registry; }
inline std::string displayName(const t_zarn* x) { return *x->displayName; }
inline int32_t initRate(const t_zarn* x) { return x->initRate; }
inline int32_t activeSetting(const t_zarn* x) { return x->activeSetting; }
inline int32_t fadeBlocks(const t_zarn* x) { return x->fade.length; }
inline int32_t fadeBlocksLeft(const t_zarn* x) { return x->fade.left; }
// The channels' tables, for the tests of how a chain lies in memory.
inline const zarn_channels& channelsOf(const t_zarn* x) { return x->channels; }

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
        const int count = 1 + inputCount(x) + outputCount(x);
        vectors.assign(size_t(count), std::vector<t_sample>(size_t(n), 0));
        for (auto& v : vectors) pointers.push_back(v.data());
        markOutputs(x, -999);
    }
    std::vector<t_sample>& input(int j) { return vectors[size_t(1 + j)]; }
    std::vector<t_sample>& output(t_zarn* x, int j) {
        return vectors[size_t(1 + inputCount(x) + j)];
    }
    void markOutputs(t_zarn* x, t_sample value) {
        for (int j = 0; j < outputCount(x); ++j)
            for (auto& s : output(x, j)) s = value;
    }
    void connect(t_zarn* x, t_float rate) {
        host_dsp(&x->header, int(vectors[0].size()), rate, int(pointers.size()), pointers.data());
    }
};

// The signals of one object in a multichannel chain, as Pd 0.54 and later
// pass them: per signal (main inlet, inputs, outputs) its channels one
// after another, each block long. An output holds `outputRoom` channels,
// the most the object may ask for.
struct MultiSignals {
    static constexpr t_sample kLeftOver = 97;
    int n;
    std::vector<int> chans;
    std::vector<std::vector<t_sample>> memory;
    std::vector<t_sample*> vecs;
    int firstOutput;

    MultiSignals(t_zarn* x, int n_, std::vector<int> inputChannels, int outputRoom, int mainChannels = 1)
        : n(n_), firstOutput(1 + inputCount(x)) {
        chans.push_back(mainChannels);
        chans.insert(chans.end(), inputChannels.begin(), inputChannels.end());
        chans.resize(size_t(firstOutput), 1);
        for (int j = 0; j < outputCount(x); ++j) chans.push_back(outputRoom);
        // A signal of no channels has a vector all the same, holding what
        // an earlier signal left there: an object that reads it rather than
        // silence gives other values, never a crash.
        for (int c : chans)
            memory.emplace_back(size_t(c > 0 ? c : 1) * size_t(n), t_sample(c > 0 ? 0 : kLeftOver));
        for (auto& m : memory) vecs.push_back(m.data());
    }
    // Channel k of input i.
    t_sample* input(int i, int k) { return vecs[size_t(1 + i)] + size_t(k) * size_t(n); }
    int inputChannels(int i) const { return chans[size_t(1 + i)]; }
    // Channel k of output j, where the object wrote it.
    const t_sample* output(int j, int k) const { return vecs[size_t(firstOutput + j)] + size_t(k) * size_t(n); }
    // Output j's memory in input i's, with room for `room` channels there:
    // Pd may give an output the memory of an input that it has freed, also
    // one of fewer channels (its signals' memory comes in sizes of powers
    // of two).
    void shareOutputWithInput(int j, int i, int room) {
        std::vector<t_sample>& shared = memory[size_t(1 + i)];
        if (shared.size() < size_t(room) * size_t(n)) shared.resize(size_t(room) * size_t(n));
        vecs[size_t(1 + i)] = vecs[size_t(firstOutput + j)] = shared.data();
        chans[size_t(firstOutput + j)] = room;
    }
    // A new chain holding `x` alone, or `x` added after the objects there.
    void connect(t_zarn* x, t_float rate, bool add = false) {
        (add ? host_dsp_add : host_dsp_multi)(&x->header, n, rate, int(vecs.size()), vecs.data(), chans.data());
    }
};
