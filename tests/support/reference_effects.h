// Plain per-sample transcriptions of the six effect algorithms, kept apart
// from the shipped processors so that the differential test can hold every
// later optimisation of theirs to the same output, bit for bit.
//
// Deliberately naive: every step is written out for every sample, the state
// lives in the fields (no locals carried across samples), sums and products
// are formed in double and rounded to float only where a value is stored.
// Only inputs whose result is fully determined are meant to be fed in; a
// conversion or buffer slot outside its range throws, so a test that strays
// there fails instead of comparing undefined results.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace reference {

// Truncation toward zero of a value that must fit in an int32.
inline int32_t trunc32(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0))
        throw std::domain_error("reference: value without an int32 truncation");
    return static_cast<int32_t>(x);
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
        const float S = trig;
        const bool looping = trunc32(S) != 0;
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            heldLength = readPosPrev > 0 ? heldLengthPrev : x0;
            const double Q = double(counterPrev) * double(S) + double(S);
            counter = float(Q);
            int32_t L;
            if (heldLength > 65536.0f) L = 65536;
            else if (heldLength < 10.0f) L = 10;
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

    // Any value that has no int32 truncation (NaN, infinities, out of
    // range) behaves as one that is neither 0 nor 1.
    static int64_t wholePart(double x) {
        if (!(x > -2147483649.0 && x < 2147483648.0)) return 2;
        return static_cast<int64_t>(x);
    }

    void compute(int count, float** inputs, float** outputs) {
        if (count <= 0) return;
        const float S = sel;
        const int64_t a = wholePart(S);
        const float u = S > 2.0f ? 1.0f : 0.0f;
        const int64_t b = wholePart(u * (S - 2.0f));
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
        const float T = trig;
        const double K = double(invSamplingRate) * double(speed);
        const bool braking = trunc32(T) != 0;
        for (int i = 0; i < count; ++i) {
            const float x = inputs[0][i];
            const float m = rampPrev > 1.0f ? 1.0f : rampPrev;
            const double R = double(m) * double(T) + K;
            ramp = float(R);
            const double P = ((1.0 - R) + double(playPosPrev)) * double(T);
            playPos = float(P);
            const float n = recordCountPrev > 65535.0f ? 65535.0f : recordCountPrev;
            const double V = double(n) * double(T) + 1.0;
            recordCount = float(V);
            const int32_t W = trunc32(V - 1.0);
            buffer.at(size_t(W)) = x;
            if (braking && playPos >= 65535.0f) {
                // Past the end of the buffer (a high rate or a low "speed"):
                // slot 65534 alone, the newest sample that stays recorded.
                outputs[0][i] = buffer.at(65534);
            } else if (braking) {
                const int32_t i0 = trunc32(P);
                const double p = double(playPos);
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
        const bool rewinding = trunc32(t) != 0;
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            const int32_t m = x0 < 100.0f ? 100 : trunc32(x0);
            const int32_t k = trunc32(rewindPosPrev);
            const int32_t r = k % m;
            rewindPos = float(double(t) * double(r + 1));
            // 32-bit wrap-around, done in unsigned arithmetic.
            writeCount = int32_t(uint32_t(writeCountPrev) + uint32_t(advance));
            const double slotBeforeMask = std::trunc(double(writeCount) - double(t));
            const int32_t w = int32_t(static_cast<int64_t>(slotBeforeMask) & 0xFFFF);
            history.at(size_t(w)) = x1;
            if (rewinding) {
                const double d = (double(w) + double(t)) - double(rewindPos);
                const int32_t p = d < 0.0 ? trunc32(d + 65536.0) : trunc32(d);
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
        const bool gating = trunc32(t) != 0;
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x1 = inputs[1][i];
            float L;
            int32_t m;
            if (x0 < 10.0f) {
                L = 10.0f;
                m = 10;
            } else {
                L = x0;
                m = trunc32(x0);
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
        const bool crushing = trunc32(trig) != 0;
        for (int i = 0; i < count; ++i) {
            const float x0 = inputs[0][i];
            const float x2 = inputs[2][i];
            float s = 0;
            if (crushing) {
                const float x1 = inputs[1][i];
                s = x1 < 0.001f ? 0.001f : x1;
            }
            const int32_t n = x0 < 2.0f ? 2 : trunc32(x0);
            const int32_t r = holdCountPrev % n;
            holdCount = r + 1;
            holdPhase = r;
            const int32_t take = (holdPhasePrev == 0 && holdPhase > 0) ? 1 : 0;
            held = float(double(x2) * double(take) + double(1 - take) * double(heldPrev));
            if (crushing) {
                const double q = double(held) / double(s);
                outputs[0][i] = float(double(s) * double(trunc32(q)));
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
