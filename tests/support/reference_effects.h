// Plain per-sample transcriptions of the six effect algorithms, kept apart
// from the shipped processors so that the differential test can hold every
// later optimisation of theirs to the same output, bit for bit.
//
// Deliberately naive: every step is written out for every sample, the state
// lives in the fields (no locals carried across samples), sums and products
// are formed in double and rounded to float only where a value is stored.
//
// Where the algorithm leaves the result open (a conversion without an
// int32 truncation, a "trig" or length outside the range it is written
// for, a read position outside the buffer), the library makes a choice of
// its own; the section below states each one once, and the transcriptions
// use them only where the algorithm itself has no answer. So every input a
// patch can send has one expected output. A buffer slot outside the buffer
// still throws: a transcription that strayed there fails the test.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace reference {

// ------------------------------------------ the library's own choices

// Truncation toward zero; a value without an int32 truncation (NaN, the
// infinities, beyond the range) converts to INT32_MIN, as the x86
// truncating conversion gives it.
inline int32_t trunc32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// Whether "trig" switches an effect's mode on: its truncation is not 0. So
// NaN and the infinities count as on.
inline bool switchedOn(float trig) { return trunc32(trig) != 0; }

// "trig" as the recursions of the recording effects (repeat, brake) use
// it: held to 0..1, NaN as 0. A factor above 1 or below 0 would drive
// their write slots out of the buffer.
inline double heldTrig(float trig) {
    if (std::isnan(trig) || trig < 0.0f) return 0.0;
    return trig > 1.0f ? 1.0 : double(trig);
}

// A length or period in whole samples carried by a signal: below
// `shortest` it is `shortest` (as the algorithms say), and so is NaN; from
// 2^31 on, +inf included, it is INT32_MAX.
inline int32_t wholeSamples(float x, int32_t shortest) {
    if (std::isnan(x) || x < float(shortest)) return shortest;
    return x >= 2147483648.0f ? INT32_MAX : static_cast<int32_t>(x);
}

// A slot of a 65536-slot history: the low 16 bits of the truncation
// (negative values wrap around from the end); a value without an int64
// truncation gives slot 0.
inline int32_t low16(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(x) & 0xFFFF);
}

// A brake read position as the interpolation uses it, inside the buffer:
// held just above -1, where both slots exist; NaN as 0.
inline double heldAboveMinusOne(double pos) {
    const double lowest = double(std::nextafter(-1.0f, 0.0f));
    if (std::isnan(pos)) return 0.0;
    return pos < lowest ? lowest : pos;
}

// A crush step: at least 0.001 (as the algorithm says), and so is NaN;
// +inf counts as the largest float.
inline float crushStep(float x) {
    if (std::isnan(x) || x < 0.001f) return 0.001f;
    return x > FLT_MAX ? FLT_MAX : x;
}

// The crush's sample-and-hold: the audio where `take` is 1, the value held
// before where it is 0. The same output as the weighted sum
// x2 * take + (1 - take) * held for finite values (only the sign of a
// held zero can differ, and a zero always crushes to +0), without the NaN
// that sum makes of an infinite value it weighs by 0.
inline float takeOrKeep(int32_t take, float x2, float heldBefore) { return take ? x2 : heldBefore; }

// A held value cut toward zero to whole steps; a quotient of 2^31 or more
// means a step finer than the value's own precision, and the value stays.
inline float quantized(float held, float step) {
    const double q = double(held) / double(step);
    if (!(std::fabs(q) < 2147483648.0)) return held;
    return float(double(step) * double(trunc32(q)));
}

using History = std::array<float, 65536>;

// ------------------------------------------------------------------ repeat

struct Repeat {
    float trig = 0;
    float heldLength = 0, heldLengthPrev = 0;
    float counter = 0, counterPrev = 0;
    int32_t phase = 0, phasePrev = 0;
    int32_t readPos = 0, readPosPrev = 0;
    History buffer{};

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const double S = heldTrig(trig);
        const bool looping = switchedOn(trig);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            heldLength = readPosPrev > 0 ? heldLengthPrev : x0;
            const double Q = double(counterPrev) * S + S;
            counter = float(Q);
            int32_t L;
            if (heldLength > 65536.0f) L = 65536;
            else if (heldLength < 10.0f || std::isnan(heldLength)) L = 10;
            else L = trunc32(heldLength);
            phase = trunc32(Q) % L;
            readPos = phasePrev;
            const int32_t W = counter > 65536.0f ? 65535 : trunc32(double(counter) - 1.0);
            if (W >= 0) buffer.at(size_t(W)) = x1;
            outputs[0][i] = looping ? buffer.at(size_t(readPos)) : x1;
            readPosPrev = readPos;
            phasePrev = phase;
            counterPrev = counter;
            heldLengthPrev = heldLength;
        }
    }
};

// ------------------------------------------------------------------ switch

struct Switch {
    float sel = 0;

    // A value that has no int32 truncation (NaN, infinities, out of range)
    // converts to one that is neither 0 nor 1.
    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float S = sel;
        const int32_t a = trunc32(S);
        const float u = S > 2.0f ? 1.0f : 0.0f;
        const int32_t b = trunc32(u * (S - 2.0f));
        int k;
        if (b == 0) k = a == 0 ? 0 : (a == 1 ? 1 : 2);
        else k = b == 1 ? 3 : 4;
        for (int i = 0; i < count; ++i) outputs[0][i] = inputs[k][i];
    }
};

// ------------------------------------------------------------------- brake

struct Brake {
    float trig = 0;
    float speed = 0.5f;
    float invSamplingRate;
    float ramp = 0, rampPrev = 0;
    float playPos = 0, playPosPrev = 0;
    History buffer{};
    float recordCount = 0, recordCountPrev = 0;

    explicit Brake(int sampleRate) : invSamplingRate(float(1.0 / sampleRate)) {}

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const double T = heldTrig(trig);
        const double K = double(invSamplingRate) * double(speed);
        const bool braking = switchedOn(trig);
        for (int i = 0; i < count; ++i) {
            const float x = inputs[0][i];
            const float m = rampPrev > 1.0f ? 1.0f : rampPrev;
            const double R = double(m) * T + K;
            ramp = float(R);
            const double P = ((1.0 - R) + double(playPosPrev)) * T;
            playPos = float(P);
            const float n = recordCountPrev > 65535.0f ? 65535.0f : recordCountPrev;
            const double V = double(n) * T + 1.0;
            recordCount = float(V);
            const int32_t W = trunc32(V - 1.0);
            buffer.at(size_t(W)) = x;
            if (braking && playPos >= 65535.0f) {
                // Past the end of the buffer (a high rate or a low "speed"):
                // slot 65534 alone, the newest sample that stays recorded.
                outputs[0][i] = buffer.at(65534);
            } else if (braking) {
                const int32_t i0 = trunc32(heldAboveMinusOne(P));
                const double p = heldAboveMinusOne(playPos);
                const int32_t i1 = trunc32(1.0 + p);
                const double mixed = double(buffer.at(size_t(i1))) * (p - double(i0)) +
                                     double(buffer.at(size_t(i0))) * (double(i0 + 1) - p);
                outputs[0][i] = float(mixed);
            } else {
                outputs[0][i] = x;
            }
            recordCountPrev = recordCount;
            playPosPrev = playPos;
            rampPrev = ramp;
        }
    }
};

// ------------------------------------------------------------------ rewind

struct Rewind {
    float trig = 0;
    float rewindPos = 0, rewindPosPrev = 0;
    int32_t writeCount = 0, writeCountPrev = 0;
    History history{};

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float t = trig;
        const int32_t advance = t == 0.0f ? 1 : 0;
        const bool rewinding = switchedOn(t);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            const int32_t m = wholeSamples(x0, 100);
            const int32_t k = trunc32(rewindPosPrev);
            const int32_t r = k % m;
            rewindPos = float(double(t) * double(r + 1));
            // 32-bit wrap-around, done in unsigned arithmetic.
            writeCount = int32_t(uint32_t(writeCountPrev) + uint32_t(advance));
            const int32_t w = low16(double(writeCount) - double(t));
            history.at(size_t(w)) = x1;
            if (rewinding) {
                const double d = (double(w) + double(t)) - double(rewindPos);
                const int32_t p = low16(d < 0.0 ? d + 65536.0 : d);
                outputs[0][i] = history.at(size_t(p));
            } else {
                outputs[0][i] = x1;
            }
            writeCountPrev = writeCount;
            rewindPosPrev = rewindPos;
        }
    }
};

// -------------------------------------------------------------------- chop

struct Chop {
    float pw = 0.5f;
    float trig = 0;
    float gateCount = 0, gateCountPrev = 0;
    float gap_amt = 1.0f;

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float t = trig;
        const float p = pw;
        const float g = gap_amt;
        const bool gating = switchedOn(t);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            float L;
            int32_t m;
            if (x0 < 10.0f || std::isnan(x0)) {
                L = 10.0f;
                m = 10;
            } else {
                L = x0;
                m = wholeSamples(x0, 10);
            }
            const int32_t k = trunc32(gateCountPrev) % m;
            gateCount = float(double(t) * double(k) + 1.0);
            if (gating) {
                const bool open = double(L) * double(p) > double(t) * double(k);
                outputs[0][i] = open ? x1 : float(double(x1) * (1.0 - double(g)));
            } else {
                outputs[0][i] = x1;
            }
            gateCountPrev = gateCount;
        }
    }
};

// ------------------------------------------------------------------- crush

struct Crush {
    int32_t holdCount = 0, holdCountPrev = 0;
    int32_t holdPhase = 0, holdPhasePrev = 0;
    float held = 0, heldPrev = 0;
    float trig = 0;

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const bool crushing = switchedOn(trig);
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x2 = inputs[2][i];
            float s = 0;
            if (crushing) {
                const float x1 = inputs[1][i];
                s = crushStep(x1);
            }
            const int32_t n = wholeSamples(x0, 2);
            const int32_t r = holdCountPrev % n;
            holdCount = r + 1;
            holdPhase = r;
            const int32_t take = (holdPhasePrev == 0 && holdPhase > 0) ? 1 : 0;
            held = takeOrKeep(take, x2, heldPrev);
            if (crushing) {
                outputs[0][i] = quantized(held, s);
            } else {
                outputs[0][i] = x2;
            }
            holdPhasePrev = holdPhase;
            heldPrev = held;
            holdCountPrev = holdCount;
        }
    }
};

}  // namespace reference
