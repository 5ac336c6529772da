// Everything a patch can send to each effect, as the differential test and
// the differential fuzzer draw it: sample rates from 1 Hz to 384 kHz, any
// "trig" (fractions, negative values, values above 1, NaN, infinities),
// lengths and periods past the buffers and past the int32 range, controls
// outside their sliders, any audio, blocks up to 2^18 samples. With the
// library's own choices for what the algorithms leave open (stated in
// reference_effects.h), every one of these inputs has one expected output,
// so both compare every output sample bit for bit; the one exception is
// the payload of a NaN that arithmetic makes of two NaNs, which is the
// processor's and not ours (kArithmetic below).
//
// A Source is where the choices come from, the test's seeded generator or
// the fuzzer's bytes:
//     int between(int lo, int hi);           // lo..hi
//     double uniform(double lo, double hi);  // lo..hi
//     float anyFloat();                      // any bit pattern
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "float_bits.h"
#include "gl_brake.h"
#include "gl_chop.h"
#include "gl_crush.h"
#include "gl_repeat.h"
#include "gl_rewind.h"
#include "gl_switch.h"
#include "reference_effects.h"

namespace patch {

constexpr float k2To40 = 1099511627776.0f;

template <class Source>
bool chance(Source& s, double p) {
    return s.uniform(0, 1) < p;
}

template <class Source, class T>
T pick(Source& s, std::initializer_list<T> values) {
    return values.begin()[s.between(0, int(values.size()) - 1)];
}

// The rate of the host or of a creation argument: mostly a usual one, also
// any from 1 Hz (where a brake stop takes a few samples) to 384 kHz.
template <class Source>
int rate(Source& s) {
    const int kind = s.between(0, 9);
    if (kind < 4) return pick(s, {44100, 48000, 88200, 96000, 192000, 384000, 22050, 32000, 8000});
    if (kind < 7) return s.between(1, 2000);
    return int(std::exp(s.uniform(0, std::log(384000.0))));
}

// Block lengths: mostly Pd's, 64 above all, and any length up to 4096;
// now and then 0, and rarely, as they take long, up to 2^18.
template <class Source>
int blockLength(Source& s) {
    const int kind = s.between(0, 999);
    if (kind < 5) return 0;
    if (kind < 205) return s.between(1, 16);
    if (kind < 505) return 64;
    if (kind < 855) return s.between(1, 1024);
    if (kind < 993) return pick(s, {1, 2, 4, 8, 16, 32, 128, 256, 512, 1024, 2048, 4096});
    if (kind < 998) return s.between(4097, 65536);
    return pick(s, {65535, 65536, 65537, 131072, 262144});
}

// Audio: mostly within +-1; now and then signed zeros, subnormals, large
// values, the infinities, NaN with payloads, any bit pattern.
template <class Source>
float audio(Source& s) {
    if (chance(s, 0.97)) return float(s.uniform(-1, 1));
    if (chance(s, 0.2)) return s.anyFloat();
    return pick(s, {0.0f, -0.0f, 1e-40f, -1e-40f, 1e-30f, 1.0f, -1.0f, 1e6f, -1e6f, 1e30f, -1e30f,
                    FLT_MAX, -FLT_MAX, kInf, -kInf, kNaN, fromBits(0x7fc12345u), fromBits(0xff812345u)});
}

// "trig" with the mode off and on: mostly the check button's 0 and 1, also
// whatever else a message can carry.
template <class Source>
float offTrig(Source& s) {
    if (chance(s, 0.8)) return 0;
    return chance(s, 0.5) ? float(s.uniform(-0.999, 0.999)) : pick(s, {-0.0f, 0.5f, -0.5f, 1e-30f, 0.999999f});
}

template <class Source>
float onTrig(Source& s) {
    const int kind = s.between(0, 9);
    if (kind < 7) return 1;
    if (kind < 9) return float(s.uniform(-4, 4)) + pick(s, {1.0f, -1.0f});
    return pick(s, {1.5f, 2.0f, 3.0f, -1.0f, -1.5f, -3.5f, 16777216.0f, 1e10f, -1e10f, FLT_MAX, kInf, -kInf, kNaN});
}

template <class Source>
float anyTrig(Source& s) {
    return chance(s, 0.5) ? offTrig(s) : onTrig(s);
}

// A length or period signal: mostly from the shortest to `typical`
// samples, whole or not; also below the shortest (negative too), up to and
// past the 65536-slot buffers, past the int32 range, the infinities, NaN.
template <class Source>
float length(Source& s, float shortest, float typical) {
    const int kind = s.between(0, 19);
    if (kind < 12) return float(s.uniform(shortest, typical + 1));
    if (kind < 13) return float(int(s.uniform(shortest, typical + 1)));
    if (kind < 14) return float(s.uniform(-2 * shortest, shortest));
    if (kind < 17) return float(s.uniform(shortest, 70000));
    if (kind < 18) return float(s.uniform(70000, 5e9));
    return pick(s, {shortest - 0.01f, shortest, shortest + 0.7f, 65535.0f, 65535.9f, 65536.0f,
                    65536.5f, 65537.0f, 2147483520.0f, 2147483648.0f, 1e30f, -k2To40, kInf, -kInf, kNaN});
}

// A slider's value: mostly within lo..hi, now and then beyond, NaN or an
// infinity.
template <class Source>
float slider(Source& s, float lo, float hi) {
    const int kind = s.between(0, 9);
    if (kind < 6) return float(s.uniform(lo, hi));
    if (kind < 8) return pick(s, {lo, hi, 0.1f, 0.25f, 0.5f});
    if (kind < 9) return float(s.uniform(lo - 3 * (hi - lo), hi + 3 * (hi - lo)));
    return pick(s, {-1e6f, 1e6f, -FLT_MAX, kInf, -kInf, kNaN});
}

// Each effect: the shipped processor and its reference; how the controls
// and input samples are drawn; `toggle` switches the mode, the change that
// the block edges must carry exactly; `skipAhead` moves both to a state
// that a patch reaches only after hours; kAudio names the audio input,
// which may share the output's memory; kArithmetic says that the output is
// computed from samples rather than a copy of one.
//
// What most of them share: a "trig" that may be anything, switched between
// off and on, a reference that does not need the rate, and no state worth
// skipping ahead to. A case says otherwise by a function of its own.
template <class ShippedEffect, class ReferenceEffect>
struct TrigCase {
    using Shipped = ShippedEffect;
    using Ref = ReferenceEffect;
    static std::unique_ptr<Ref> reference(int) { return std::make_unique<Ref>(); }
    static void setTrig(Shipped& a, Ref& b, float trig) { a.trig = b.trig = trig; }
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) { setTrig(a, b, anyTrig(s)); }
    template <class S>
    static void toggle(S& s, Shipped& a, Ref& b) {
        setTrig(a, b, reference::switchedOn(a.trig) ? offTrig(s) : onTrig(s));
    }
    template <class S>
    static void skipAhead(S&, Shipped&, Ref&) {}
};

struct gl_repeat_case : TrigCase<gl_repeat, reference::Repeat> {
    static constexpr int kAudio = 1;
    static constexpr bool kArithmetic = false;
    // Just below 2^24 samples, where the counter stops; a loop whose length
    // divides 2^24 + 1 then reads slot 0 and takes the length at every sample.
    template <class S>
    static void skipAhead(S& s, Shipped& a, Ref& b) {
        a.counter = a.counterPrev = b.counter = b.counterPrev = 16777216.0f - float(s.between(0, 300));
    }
    template <class S>
    static float input(S& s, int k) {
        if (k == 1) return audio(s);
        return chance(s, 0.2) ? pick(s, {97.0f, 257.0f, 673.0f, 24929.0f, 65281.0f}) : length(s, 10, 400);
    }
};

struct gl_switch_case : TrigCase<gl_switch, reference::Switch> {
    static constexpr int kAudio = 0;
    static constexpr bool kArithmetic = false;
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) {
        a.sel = b.sel = chance(s, 0.5)
            ? pick(s, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, -0.5f, 1.999f, 2.999f, 3.5f, 4.5f, 5.0f, 100.0f,
                       -1.0f, -1.5f, -100.0f, kInf, -kInf, kNaN, 1e30f, -1e30f, 2147483648.0f, -2147483904.0f})
            : float(s.uniform(-10, 10));
    }
    template <class S>
    static void toggle(S& s, Shipped& a, Ref& b) { controls(s, a, b); }
    template <class S>
    static float input(S& s, int) { return audio(s); }
};

struct gl_brake_case : TrigCase<gl_brake, reference::Brake> {
    static constexpr int kAudio = 0;
    static constexpr bool kArithmetic = true;
    static std::unique_ptr<Ref> reference(int rate) { return std::make_unique<Ref>(rate); }
    // "speed" mostly on its slider; also beyond it (a stop can then run
    // past the end of the buffer or back below its start), and one that
    // ends a stop at the last slots, where the live sample is read.
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) {
        setTrig(a, b, anyTrig(s));
        const int kind = s.between(0, 19);
        if (kind < 2) {
            const double lastSlots = 1.0 / (2.0 * 65536.0 * double(a.invSamplingRate));
            a.speed = b.speed = float(lastSlots * s.uniform(0.998, 1.002));
        } else {
            a.speed = b.speed = kind < 16 ? slider(s, 0.5f, 3.0f)
                                          : pick(s, {0.0f, -0.0f, 1e-6f, 0.01f, 0.1f, -0.5f, -3.0f, 100.0f, 1e6f});
        }
    }
    template <class S>
    static void toggle(S& s, Shipped& a, Ref& b) {
        setTrig(a, b, reference::switchedOn(a.trig) ? offTrig(s) : onTrig(s));
    }
    template <class S>
    static float input(S& s, int) { return audio(s); }
};

struct gl_rewind_case : TrigCase<gl_rewind, reference::Rewind> {
    static constexpr int kAudio = 1;
    static constexpr bool kArithmetic = false;
    // The counter just below 2^31, where it wraps.
    template <class S>
    static void skipAhead(S& s, Shipped& a, Ref& b) {
        a.writeCount = a.writeCountPrev = b.writeCount = b.writeCountPrev = INT32_MAX - s.between(0, 50000);
    }
    template <class S>
    static float input(S& s, int k) { return k == 0 ? length(s, 100, 3000) : audio(s); }
};

struct gl_chop_case : TrigCase<gl_chop, reference::Chop> {
    static constexpr int kAudio = 1;
    static constexpr bool kArithmetic = true;
    template <class S>
    static void controls(S& s, Shipped& a, Ref& b) {
        setTrig(a, b, anyTrig(s));
        a.pw = b.pw = slider(s, 0, 1);
        a.gap_amt = b.gap_amt = slider(s, 0, 1);
    }
    template <class S>
    static float input(S& s, int k) { return k == 0 ? length(s, 10, 500) : audio(s); }
};

struct gl_crush_case : TrigCase<gl_crush, reference::Crush> {
    static constexpr int kAudio = 2;
    static constexpr bool kArithmetic = false;
    // Periods, steps (at least 0.001 as the algorithm says, often finer or
    // not a number) and audio, often far louder than the steps.
    template <class S>
    static float input(S& s, int k) {
        if (k == 0) return length(s, 2, 64);
        if (k == 2) return chance(s, 0.9) ? float(s.uniform(-1000, 1000)) : audio(s);
        const int kind = s.between(0, 19);
        if (kind < 12) return float(s.uniform(0.001, 0.5));
        if (kind < 16) return float(s.uniform(-0.01, 2));
        return pick(s, {0.0f, 0.001f, 0.0009f, 0.1f, 1e-5f, 1e-30f, -1.0f, -k2To40, 1e6f, FLT_MAX, kInf, -kInf, kNaN});
    }
};

}  // namespace patch
