// Everything a patch can send to an effect, as the differential test and
// the differential fuzzer draw it: sample rates from 1 Hz to 384 kHz, any
// "trig" (fractions, negative values, values above 1, NaN, infinities),
// lengths and periods past the buffers and past the int32 range, controls
// outside their sliders, any audio, blocks up to 2^18 samples. With the
// library's own choices for what the algorithms leave open (stated in
// reference.h and tests/reference/<effect>.h), every one of these inputs
// has one expected output, so both compare every output sample bit for
// bit; the one exception is the payload of a NaN that arithmetic makes of
// two NaNs, which is the processor's and not ours (kArithmetic below).
// What is particular to an effect is its case, patch::<effect>_case in
// tests/reference/<effect>.h.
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
#include "reference.h"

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

// An effect's case: the shipped processor and its reference; how the
// controls and input samples are drawn; `toggle` switches the mode, the
// change that the block edges must carry exactly; `skipAhead` moves both
// to a state that a patch reaches only after hours; kAudio names the audio
// input, which may share the output's memory; kArithmetic says that the
// output is computed from samples rather than a copy of one. The runs in
// blocks of one length (the differential test) go at each rate of
// kLongRunRates, `setStretch` switching the mode over their stretches; with
// kLongLoop, input 0 is then also held at a loop longer than the recording.
//
// What most of them share: a "trig" that may be anything, switched between
// off and on, a reference that does not need the rate, no state worth
// skipping ahead to, and long runs at 44100 Hz. A case says otherwise by a
// member of its own.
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
    static constexpr int kLongRunRates[] = {44100};
    static void setStretch(Shipped& a, Ref& b, float trig) { setTrig(a, b, trig); }
    static constexpr bool kLongLoop = false;
};

}  // namespace patch
