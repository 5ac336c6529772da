// One plug-in object driven through the stand-in host the way Pd drives
// it: created with arguments, sent messages, connected into a signal chain
// of some block length and rate, run block by block, deleted. Each fuzzer
// binary holds one plug-in: ZARN_FUZZ_SETUP names its setup entry and
// ZARN_FUZZ_CLASS its Pd class.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host.h"
#include "zarn.h"

extern "C" void ZARN_FUZZ_SETUP(void);

// Words for selectors and symbols: every control path of every plug-in and
// its trailing parts, the frame's own words, near misses and Pd's words.
inline const char* const kWords[] = {
    "trig", "gl-repeat/trig", "/gl-repeat/trig", "sel", "gl-switch/sel", "/gl-switch/sel",
    "speed", "gl-brake/speed", "/gl-brake/speed", "/gl-brake/trig", "/gl-rewind/trig",
    "gap-amt", "gap_amt", "gl-chop/gap-amt", "/gl-chop/gap-amt", "pw", "/gl-chop/pw",
    "/gl-chop/trig", "/gl-crush/trig", "active", "bang", "", "/", "//", "/trig", "rig",
    "Trig", "trig/", "float", "list", "symbol", "signal", "dsp", "v", "/v/gl-repeat/trig",
    "v/gl-brake/speed", "my fx", "/x/", "x", "gl-repeat", "/gl-repeat", "active/",
};
inline constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

class Rig {
public:
    Rig() : class_(loadedClass()) { host_log_clear(); }
    ~Rig() {
        destroy();
        host_log_clear();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    t_zarn* object() const { return x_; }

    void create(int argc, t_atom* argv) {
        destroy();
        x_ = reinterpret_cast<t_zarn*>(host_create(class_, argc, argv));
    }

    void destroy() {
        if (x_) host_destroy(&x_->header);
        x_ = nullptr;
        chainLive_ = false;  // the chain would still point at the deleted object
    }

    void send(const std::string& selector, int argc, t_atom* argv) {
        if (x_) host_send(&x_->header, gensym(selector.c_str()), argc, argv);
    }

    // A chain of n-sample blocks at rate sr. Pd may give an output the
    // memory of an input: `alias` >= 0 names the input whose memory the
    // first signal output shares.
    void connect(int n, float sr, int alias) {
        if (!x_) return;
        inputs_ = host_inlet_count(&x_->header);
        outputs_ = 0;
        for (int j = 0; j < host_outlet_count(&x_->header); ++j)
            outputs_ += host_outlet_is_signal(&x_->header, j);
        blockLength_ = n;
        const size_t count = size_t(1 + inputs_ + outputs_);
        vectors_.assign(count, std::vector<t_sample>(size_t(n > 0 ? n : 1), 0));
        pointers_.clear();
        for (auto& v : vectors_) pointers_.push_back(v.data());
        if (alias >= 0 && inputs_ > 0 && outputs_ > 0)
            pointers_[size_t(1 + inputs_)] = pointers_[size_t(1 + alias % inputs_)];
        filled_.clear();
        host_dsp(&x_->header, n, sr, int(count), pointers_.data());
        chainLive_ = true;
    }

    // Fills the main inlet (never read) with NaN and each signal input with
    // one held value or a fresh value per sample. Returns true when every
    // input sample is finite and within +-1e30.
    bool fillInputs(FuzzInput& in) {
        if (!chainLive_) return true;
        for (t_sample& s : vectors_[0]) s = std::nanf("");
        bool moderate = true;
        filled_.assign(size_t(inputs_), {});
        for (int k = 0; k < inputs_; ++k) {
            std::vector<t_sample>& v = filled_[size_t(k)];
            const bool held = in.byte() & 1;
            v.assign(size_t(blockLength_), in.value());
            for (int i = 1; i < blockLength_ && !held; ++i) v[size_t(i)] = in.value();
            for (t_sample s : v) moderate = moderate && std::isfinite(s) && std::fabs(s) <= 1e30f;
        }
        refill();
        return moderate;
    }

    // The last filled inputs again: an output that shares an input's memory
    // overwrites it in every block.
    void refill() {
        for (size_t k = 0; k < filled_.size(); ++k)
            std::copy(filled_[k].begin(), filled_[k].end(), pointers_[1 + k]);
    }

    // Runs one block; false when there is no chain to run.
    bool tick() {
        if (!chainLive_) return false;
        host_tick();
        return true;
    }

    int blockLength() const { return blockLength_; }
    int signalOutputs() const { return outputs_; }
    const t_sample* output(int j) const { return pointers_[size_t(1 + inputs_ + j)]; }

private:
    static t_class* loadedClass() {
        static t_class* loaded = [] {
            ZARN_FUZZ_SETUP();
            return host_find_class(ZARN_FUZZ_CLASS);
        }();
        return loaded;
    }

    t_class* class_;
    t_zarn* x_ = nullptr;
    bool chainLive_ = false;
    int inputs_ = 0, outputs_ = 0, blockLength_ = 0;
    std::vector<std::vector<t_sample>> vectors_;
    std::vector<t_sample*> pointers_;
    std::vector<std::vector<t_sample>> filled_;  // the inputs of the last fill
};
