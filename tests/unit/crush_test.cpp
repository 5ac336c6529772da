// The crush processor: the sample-and-hold, quantisation toward zero with
// the quotient in double, and defined results for hostile values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "block_runner.h"
#include "effect_checks.h"
#include "float_bits.h"
#include "gl_crush.h"

namespace {

std::unique_ptr<gl_crush> makeCrush(float trig) {
    auto p = std::make_unique<gl_crush>();
    p->init(44100);
    p->trig = trig;
    return p;
}

// The output of a fresh crusher fed constant period and step signals.
Signal crush(float trig, float period, float step, const Signal& audio) {
    auto p = makeCrush(trig);
    return runBlocks(*p, {constant(audio.size(), period), constant(audio.size(), step), audio});
}

TEST(Crush, DeclaresTrig) {
    gl_crush p;
    expectDeclaredControls(p, {{"/gl-crush/trig", CheckButton, &p.trig, 0, 0, 1, 1}});
}

TEST(Crush, OffPassesTheAudioThroughWhileTheHoldRuns) {
    auto p = makeCrush(0);
    const Signal periods = {4, -3, kNaN, kInf, 3e9f, 0, 70000, 2.5f};
    const Signal steps = {0.1f, kNaN, 0, -1, kInf, 1e-9f, 3, 0.5f};
    const Signal audio = {0.5f, -1, 3, -0.0f, 7, 8, 9, 10};
    const Signal out = runBlocks(*p, {periods, steps, audio}, {3});
    EXPECT_EQ(out, audio);
    EXPECT_TRUE(std::signbit(out[3]));
}

TEST(Crush, HoldsEveryFourthSampleAndCutsToTenths) {
    Signal audio;
    for (int k = 1; k <= 12; ++k) audio.push_back(float(0.05 * k));
    // 0.5 / 0.1f lies just below 5: the last period gives 0.4, not 0.5.
    const Signal expected = {0, 0.1f, 0.1f, 0.1f, 0.1f, 0.3f, 0.3f, 0.3f, 0.3f, 0.4f, 0.4f, 0.4f};
    EXPECT_EQ(crush(1, 4, 0.1f, audio), expected);
}

TEST(Crush, CutsTowardZeroToAtLeastAThousandth) {
    // Period 2: sample 1 takes the audio, sample 2 still holds it.
    struct Case { const char* name; float step, audio, out; };
    const Case cases[] = {
        {"0.0015 at step 0.001", 0.001f, 0.0015f, 0.001f},
        {"-0.0015 at step 0.001", 0.001f, -0.0015f, -0.001f},
        {"step 0 acts as 0.001", 0, 0.0015f, 0.001f},
        {"step 0.0005 acts as 0.001", 0.0005f, 0.0029f, 0.002f},
        {"negative step acts as 0.001", -2, 0.0029f, 0.002f},
        {"NaN step acts as 0.001", kNaN, -0.0029f, -0.002f},
        {"below one step gives +0", 0.25f, -0.2f, 0.0f},
        {"a whole number of steps stays", 0.25f, -0.75f, -0.75f},
        {"coarse step", 2, 7.9f, 6},
        {"+inf step leaves +0", kInf, 5e30f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal out = crush(1, 2, c.step, Signal(3, c.audio));
        EXPECT_EQ(out[1], c.out);
        EXPECT_EQ(out[2], c.out);
        EXPECT_EQ(std::signbit(out[1]), std::signbit(c.out));
    }
}

TEST(Crush, PeriodsBelowTwoActAsTwo) {
    // Step 1 on whole numbers shows the held value itself.
    for (float period : {2.0f, 1.0f, 0.0f, -5.0f, kNaN, -kInf}) {
        SCOPED_TRACE(period);
        EXPECT_EQ(crush(1, period, 1, ramp(7, 10)), Signal({0, 11, 11, 13, 13, 15, 15}));
    }
}

TEST(Crush, ANewPeriodTakesAtTheNextStepOffPhaseZero) {
    // Period 5 for samples 0..6 (phases 0 1 2 3 4 0 1), then 3: the count 2
    // becomes phase 2 mod 3 = 2, then 0, then 1, which takes.
    auto p = makeCrush(1);
    Signal periods(12, 3);
    for (size_t i = 0; i < 7; ++i) periods[i] = 5;
    const Signal out = runBlocks(*p, {periods, constant(12, 1), ramp(12, 100)});
    EXPECT_EQ(out, Signal({0, 101, 101, 101, 101, 101, 106, 106, 106, 109, 109, 109}));
}

TEST(Crush, SwitchingOnStartsFromTheValueHeldWhileOff) {
    auto p = makeCrush(0);
    runBlocks(*p, {constant(6, 4), constant(6, 1), ramp(6, 10)});  // takes 11, then 15
    p->trig = 1;
    // Phases 2, 3, 0 still hold 15; phase 1 takes 103.5, cut to 103.
    const Signal out = runBlocks(*p, {constant(4, 4), constant(4, 1), ramp(4, 100.5f)});
    EXPECT_EQ(out, Signal({15, 15, 15, 103}));
}

TEST(Crush, BlockSplittingDoesNotChangeTheOutput) {
    Signal periods(5000), steps(5000), audio(5000);
    for (size_t i = 0; i < periods.size(); ++i) {
        periods[i] = 2 + float((i / 97) % 30) * 1.3f;
        steps[i] = 0.001f + float((i / 61) % 9) * 0.07f;
        audio[i] = float(std::sin(0.01 * double(i)));
    }
    expectSameOutputForAnyBlocks([] { return makeCrush(1); }, {periods, steps, audio});
}

TEST(Crush, OutputMayOverwriteTheAudioInput) {
    auto p = makeCrush(1);
    expectOutputMayOverwriteInput(*p, {constant(100, 3), constant(100, 0.3f), ramp(100, -50)}, 2);
}

TEST(Crush, CountZeroChangesNothing) {
    auto p = makeCrush(1);
    runBlocks(*p, {constant(37, 5), constant(37, 0.1f), ramp(37)});
    expectCountZeroChangesNothing(*p);
}

TEST(Crush, QuotientsBeyondTheInt32RangeLeaveTheValueAsItIs) {
    // With a step finer than the value's own precision the value is
    // already a whole number of steps. A quotient of 2^31 is the first
    // beyond the range: 2^31 at step 1 stays 2^31, where a conversion to
    // int32 would give -2^31. Period 2 over nine samples: samples 1, 3, 5
    // and 7 take the value, four holds that are quantised side by side.
    struct Case { const char* name; float step, audio; };
    const Case cases[] = {{"3e7 / 0.001", 0.001f, 3e7f}, {"-3e7 / 0.001", 0.001f, -3e7f},
                          {"FLT_MAX / 0.001", 0.001f, FLT_MAX}, {"+inf", 0.001f, kInf},
                          {"-inf", 1, -kInf}, {"2^31 / 1", 1, 2147483648.0f},
                          {"-2^31 / 1", 1, -2147483648.0f}, {"2^30 / 0.5", 0.5f, 1073741824.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Signal out = crush(1, 2, c.step, Signal(9, c.audio));
        EXPECT_EQ(Signal(out.begin() + 1, out.end()), Signal(8, c.audio));
    }
}

TEST(Crush, EveryHoldOfABlockIsCutOnItsOwn) {
    // Period 2 in one block of 64: samples 1, 3, 5, ... take the audio and
    // each hold is cut alone, whatever its neighbours hold. Seven values in
    // turn put each of them at every place among the holds.
    struct Case { float audio, out; };
    const Case cases[] = {
        {1.75f, 1.5f},  {-1.75f, -1.5f}, {-0.25f, 0.0f}, {3e9f, 3e9f},
        {kNaN, kNaN},   {-kInf, -kInf},  {0.5f, 0.5f},
    };
    Signal audio(64, 99.0f);
    for (size_t k = 0; 1 + 2 * k < audio.size(); ++k) audio[1 + 2 * k] = cases[k % 7].audio;
    const Signal out = crush(1, 2, 0.5f, audio);
    EXPECT_EQ(out[0], 0.0f);
    for (size_t i = 1; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        const float want = cases[(i - 1) / 2 % 7].out;
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(out[i]));
        } else {
            EXPECT_EQ(out[i], want);
            EXPECT_EQ(std::signbit(out[i]), std::signbit(want));
        }
    }
}

TEST(Crush, ANonFiniteSampleIsHeldOnlyUntilTheNextTake) {
    // Period 2 takes samples 1, 3 and 5: NaN, inf, then 7.5 again. Weighing
    // the audio and the held value by take and 1 - take would turn every
    // later value into NaN (0 * inf); selecting one of them does not.
    const Signal out = crush(1, 2, 1, {0, kNaN, 5, kInf, 6, 7.5f, 8});
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_EQ(out[3], kInf);
    EXPECT_EQ(out[4], kInf);
    EXPECT_EQ(out[5], 7);
    EXPECT_EQ(out[6], 7);
}

TEST(Crush, HostileValuesStayDefined) {
    // Non-finite and huge periods, steps and controls; the sanitizer build
    // checks the remainder and the conversions.
    const float values[] = {kNaN, kInf, -kInf, 2147483648.0f, 3e9f, -3e9f, 1e30f, -1e30f, 0};
    for (float trig : values) {
        SCOPED_TRACE(trig);
        auto p = makeCrush(trig);
        Signal periods, steps, audio;
        for (float a : values)
            for (float b : values) {
                periods.insert(periods.end(), 4, a);
                steps.insert(steps.end(), 4, b);
                audio.insert(audio.end(), {1.5f, a, b, -2.5f});
            }
        const Signal out = runBlocks(*p, {periods, steps, audio}, {64});
        EXPECT_EQ(out.size(), audio.size());
        EXPECT_GE(p->holdCountPrev, 1);
        EXPECT_GE(p->holdPhasePrev, 0);
    }
}

}  // namespace
