// The chop processor: open and closed parts of each period, the fraction
// kept by the open test, and defined results for hostile values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "block_runner.h"
#include "effect_checks.h"
#include "float_bits.h"
#include "gl_chop.h"

namespace {

std::unique_ptr<gl_chop> makeChop(float trig, float pw = 0.5f, float gap = 1) {
    auto p = std::make_unique<gl_chop>();
    p->init(44100);
    p->trig = trig;
    p->pw = pw;
    p->gap_amt = gap;
    return p;
}

// `open` samples of 1 then `closed` samples of `gain`, `repeats` times.
Signal gatePattern(int open, int closed, float gain, int repeats) {
    Signal s;
    for (int r = 0; r < repeats; ++r) {
        s.insert(s.end(), size_t(open), 1.0f);
        s.insert(s.end(), size_t(closed), gain);
    }
    return s;
}

TEST(Chop, DeclaresGapAmtPwAndTrig) {
    gl_chop p;
    expectDeclaredControls(p, {{"/gl-chop/gap-amt", VerticalSlider, &p.gap_amt, 1, 0, 1, 0.01f},
                               {"/gl-chop/pw", HorizontalSlider, &p.pw, 0.5f, 0, 1, 0.1f},
                               {"/gl-chop/trig", CheckButton, &p.trig, 0, 0, 1, 1}});
}

TEST(Chop, OffPassesThroughWhateverThePeriod) {
    auto p = makeChop(0);
    const Signal periods = {12, -3, kNaN, kInf, 3e9f, 0, 70000, 10.5f};
    const Signal audio = {0.5f, -1, 3, -0.0f, 7, 8, kNaN, kInf};
    const Signal out = runBlocks(*p, {periods, audio}, {3});
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(std::signbit(out[i]), std::signbit(audio[i])) << i;
        EXPECT_TRUE(out[i] == audio[i] || (std::isnan(out[i]) && std::isnan(audio[i]))) << i;
    }
    EXPECT_EQ(p->gateCountPrev, 1);
}

TEST(Chop, GatesEachPeriod) {
    // "trig" 1 right after init, audio constantly 1.0.
    struct Case { const char* name; float period, pw, gap; int open, closed; float gain; };
    const Case cases[] = {
        {"length 12.5 keeps its fraction in the open test", 12.5f, 0.5f, 1, 7, 5, 0},
        {"length 12 at pw 0.5", 12, 0.5f, 1, 6, 6, 0},
        {"pw 0.1 lies above 0.1: two open samples", 10, 0.1f, 1, 2, 8, 0},
        {"pw 0 closes k = 0 too", 16, 0, 1, 0, 16, 0},
        {"pw 1 opens everything", 16, 1, 1, 16, 0, 0},
        {"gap_amt 0.25", 20, 0.25f, 0.25f, 5, 15, 0.75f},
        {"gap_amt 0 is inaudible", 20, 0.5f, 0, 10, 10, 1},
        {"lengths below 10 act as 10", 3, 0.5f, 1, 5, 5, 0},
        {"negative length", -40, 0.3f, 1, 4, 6, 0},
        {"NaN length acts as 10", kNaN, 0.5f, 1, 5, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeChop(1, c.pw, c.gap);
        const Signal expected = gatePattern(c.open, c.closed, c.gain, 5);
        EXPECT_EQ(runBlocks(*p, {constant(expected.size(), c.period), constant(expected.size(), 1)}),
                  expected);
    }
}

TEST(Chop, SwitchingOnStartsAtPositionOne) {
    // While off the count stays 1, so the first gated sample has k = 1.
    auto p = makeChop(0);
    runBlocks(*p, {constant(30, 10), constant(30, 1)});
    p->trig = 1;
    const Signal out = runBlocks(*p, {constant(19, 10), constant(19, 1)});
    Signal expected = gatePattern(4, 5, 0, 1);
    const Signal rest = gatePattern(5, 5, 0, 1);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(out, expected);
}

TEST(Chop, ALengthChangeTakesEffectAtTheNextSample) {
    // Period 20 for 13 samples (k = 0..12), then 10: k = 13 mod 10 = 3.
    auto p = makeChop(1, 0.5f, 1);
    Signal periods(30, 10);
    for (size_t i = 0; i < 13; ++i) periods[i] = 20;
    const Signal out = runBlocks(*p, {periods, constant(30, 1)});
    const Signal expected = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0,  // k = 0..12 of 20
                             1, 1, 0, 0, 0, 0, 0,                   // k = 3..9 of 10
                             1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(out, expected);
}

TEST(Chop, ScalesTheClosedPartOfTheAudio) {
    // 1 - gap_amt and its product with the audio are formed in double and
    // rounded once: with 0.01 or 0.37, a float 1 - gap_amt would differ.
    for (float gap : {0.25f, 0.01f, 0.37f}) {
        SCOPED_TRACE(gap);
        auto p = makeChop(1, 0.5f, gap);
        Signal audio(200);
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = float(std::sin(0.3 * double(i))) * 1000;
        const Signal out = runBlocks(*p, {constant(200, 10), audio});
        for (size_t i = 0; i < audio.size(); ++i) {
            const float closed = float(double(audio[i]) * (1.0 - double(gap)));
            EXPECT_EQ(out[i], i % 10 < 5 ? audio[i] : closed) << i;
        }
    }
}

TEST(Chop, TheClosedPartKeepsEveryBitOfTheDoubleProduct) {
    // Gains that are floats (1 - gap_amt = 0, 0.5, 1, 0.75) and one that is
    // not (0.63), on samples at the edges: NaN payloads, signalling NaN,
    // infinities (times 0 a NaN), subnormals that halve to a rounding, the
    // largest float, -0. Each closed sample is x * gain formed in double and
    // rounded once, bit for bit; the open ones pass unchanged.
    const float sNaN = std::numeric_limits<float>::signaling_NaN();
    const float samples[] = {fromBits(0x7fc12345u), -sNaN, kInf, -kInf, 3e-45f, -1e-40f, FLT_MAX, -0.0f, 3};
    for (float gap : {1.0f, 0.5f, 0.0f, 0.25f, 0.37f}) {
        for (float x : samples) {
            SCOPED_TRACE(testing::Message() << "gap_amt " << gap << ", sample " << x);
            auto p = makeChop(1, 0.5f, gap);
            const Signal out = runBlocks(*p, {constant(40, 10), constant(40, x)});
            volatile double gain = 1.0 - double(gap);
            const float closed = float(double(x) * gain);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(bitsOf(out[i]), bitsOf(i % 10 < 5 ? x : closed)) << i;
        }
    }
}

TEST(Chop, BlockSplittingDoesNotChangeTheOutput) {
    Signal periods(5000);
    for (size_t i = 0; i < periods.size(); ++i) periods[i] = 10 + float((i / 97) % 40) * 1.7f;
    expectSameOutputForAnyBlocks([] { return makeChop(1, 0.37f, 0.8f); }, {periods, ramp(5000)});
}

TEST(Chop, OutputMayOverwriteTheAudioInput) {
    auto p = makeChop(1, 0.3f, 0.5f);
    expectOutputMayOverwriteInput(*p, {constant(100, 17), ramp(100, 1)}, 1);
}

TEST(Chop, CountZeroChangesNothing) {
    auto p = makeChop(1);
    runBlocks(*p, {constant(37, 12), constant(37, 1)});
    expectCountZeroChangesNothing(*p);
}

TEST(Chop, PeriodsBeyondTheInt32RangeStayOpen) {
    // The period saturates instead of wrapping; k never reaches L * pw.
    for (float period : {2147483648.0f, 3e9f, 1e30f, kInf}) {
        SCOPED_TRACE(period);
        auto p = makeChop(1, 0.5f, 1);
        EXPECT_EQ(runBlocks(*p, {constant(300, period), constant(300, 1)}), constant(300, 1));
    }
}

TEST(Chop, HostileValuesOnlyOpenOrCloseTheGate) {
    // Whatever the controls and periods, each output is the input either
    // passed or scaled by 1 - gap_amt; the sanitizer build checks the
    // remainder never divides by a bad period.
    const float trigs[] = {kNaN, kInf, -kInf, 3e9f, -3e9f, 1e30f, -1, 2.5f};
    const float pws[] = {kNaN, kInf, -kInf, -1, 0.5f};
    const float periods[] = {kNaN, kInf, -kInf, 2147483648.0f, 3e9f, -3e9f, 12.5f};
    Signal periodSignal, audio;
    for (float period : periods) periodSignal.insert(periodSignal.end(), 50, period);
    for (size_t i = 0; i < periodSignal.size(); ++i) audio.push_back(float(i % 7) - 3);
    for (float trig : trigs) {
        for (float pw : pws) {
            SCOPED_TRACE(testing::Message() << "trig " << trig << ", pw " << pw);
            auto p = makeChop(trig, pw, 0.75f);
            const Signal out = runBlocks(*p, {periodSignal, audio}, {64});
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(out[i] == audio[i] || out[i] == audio[i] * 0.25f) << i;
        }
    }
}

TEST(Chop, NegativeTrigStillGates) {
    // t = -1: the count alternates 1, 0, 1 ... (k = 0, 1, 0 ...), and the
    // open test L * pw > -k holds for both.
    auto p = makeChop(-1, 0.5f, 1);
    EXPECT_EQ(runBlocks(*p, {constant(40, 12), constant(40, 1)}), constant(40, 1));
    auto q = makeChop(-1, 0, 1);
    const Signal out = runBlocks(*q, {constant(40, 12), constant(40, 1)});
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i % 2 ? 1 : 0) << i;
}

}  // namespace
