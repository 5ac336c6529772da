// The repeat processor: pass-through, looping, length changes and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "block_runner.h"
#include "effect_checks.h"
#include "float_bits.h"
#include "gl_repeat.h"

namespace {

std::unique_ptr<gl_repeat> makeRepeat(float trig = 0) {
    auto p = std::make_unique<gl_repeat>();
    p->init(44100);
    p->trig = trig;
    return p;
}

TEST(Repeat, DeclaresTrig) {
    gl_repeat p;
    expectDeclaredControls(p, {{"/gl-repeat/trig", CheckButton, &p.trig, 0, 0, 1, 1}});
}

TEST(Repeat, PassesAudioThroughWhateverTheLength) {
    auto p = makeRepeat(0);
    Signal lengths = {12, -3, kNaN, kInf, 1e9f, 0, 70000, 10.5f};
    Signal audio = {0.5f, -1, 3, -0.0f, 7, 8, 9, 10};
    Signal out = runBlocks(*p, {lengths, audio}, {3});
    for (size_t i = 0; i < audio.size(); ++i)
        EXPECT_EQ(std::signbit(out[i]), std::signbit(audio[i])) << i;
    EXPECT_EQ(out, audio);
}

TEST(Repeat, LoopsTheFirstTwelveSamples) {
    auto p = makeRepeat(1);
    Signal out = runBlocks(*p, {constant(64, 12), ramp(64, 100)});
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 100 + float(i % 12)) << i;
}

TEST(Repeat, TakesANewLengthAfterTheSlotZeroPass) {
    // Length 12 for 20 samples, then 15: the new length is taken at the
    // sample that plays slot 1 (counter 26), and 26 mod 15 = 11 comes next.
    auto p = makeRepeat(1);
    Signal lengths(60, 15);
    for (int i = 0; i < 20; ++i) lengths[size_t(i)] = 12;
    Signal out = runBlocks(*p, {lengths, ramp(60)});
    std::vector<float> expected;
    for (int i = 0; i < 24; ++i) expected.push_back(float(i % 12));
    for (float slot : {0, 1, 11, 12, 13, 14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
        expected.push_back(slot);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(Repeat, ClampsTheLoopLength) {
    struct Case { const char* name; float length; int loop; };
    const Case cases[] = {
        {"9.99", 9.99f, 10}, {"10", 10, 10}, {"10.7", 10.7f, 10},
        {"65535.9", 65535.9f, 65535}, {"65536.5", 65536.5f, 65536},
        {"70000", 70000, 65536}, {"+inf", kInf, 65536}, {"-inf", -kInf, 10},
        {"-3", -3, 10}, {"NaN", kNaN, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeRepeat(1);
        const size_t length = size_t(c.loop) * 2 + 3;
        Signal out = runBlocks(*p, {constant(length, c.length), ramp(length)}, {4096});
        // A loop of L plays slot L - 1 and then slot 0 again.
        EXPECT_EQ(out[size_t(c.loop) - 1], float(c.loop - 1));
        EXPECT_EQ(out[size_t(c.loop)], 0);
        EXPECT_EQ(out[size_t(c.loop) * 2 + 1], 1);
    }
}

TEST(Repeat, BlockSplittingDoesNotChangeTheOutput) {
    Signal lengths(5000);
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = 10 + float((i / 97) % 40);
    expectSameOutputForAnyBlocks([] { return makeRepeat(1); }, {lengths, ramp(5000)});
}

TEST(Repeat, OutputMayOverwriteTheAudioInput) {
    // Halfway through a recording of varying loop lengths.
    auto p = makeRepeat(1);
    Signal lengths(3000);
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = 10 + float((i / 97) % 40);
    runBlocks(*p, {lengths, ramp(3000)});
    expectOutputMayOverwriteInput(*p, {lengths, ramp(3000, 3000)}, 1);
}

TEST(Repeat, CounterSaturatesAt2To24) {
    auto p = makeRepeat(1);
    // Skip the run-up: the state right before the counter saturates.
    p->counterPrev = 16777215;
    p->phasePrev = 16777215 % 100;
    p->readPosPrev = 16777214 % 100;
    p->heldLengthPrev = 100;
    Signal out = runBlocks(*p, {constant(300, 100), ramp(300, 1)});
    EXPECT_EQ(p->counterPrev, 16777216.0f);
    // From then on the phase stands still and the output holds one slot.
    for (size_t i = 3; i < out.size(); ++i) EXPECT_EQ(out[i], out[2]) << i;
    EXPECT_EQ(p->buffer[65535], 300);  // the newest input goes to the last slot
}

TEST(Repeat, HoldingSlotZeroPast2To24TakesANewLengthAtOnce) {
    // A loop length L that divides 2^24 + 1 holds slot 0 once the counter
    // stands at 2^24: the phase (2^24 + 1) mod L is 0, so every sample
    // takes the length anew. A new length of 1000 at sample `at` gives
    // phase 217 there, which the next sample reads and then holds for
    // good; a length of 1000 for that one sample only shows slot 217 once,
    // before the loop length L takes slot 0 back. Another length that
    // divides 2^24 + 1 just before it (`divisorBefore`) holds slot 0 too,
    // so that the sample before the new length is one that took a length
    // of its own, as is a block's first sample. The counter reaches 2^24
    // in the first block; the new lengths come in the blocks after it.
    struct Case { const char* name; size_t at; bool oneSample, divisorBefore; };
    const Case cases[] = {
        {"within a block", 104, false, false},
        {"at a block's first sample", 128, false, false},
        {"at a block's second sample", 129, false, false},
        {"at a block's last sample", 127, false, false},
        {"within a block, after another divisor", 104, false, true},
        {"for one sample within a block", 104, true, false},
        {"for one sample, a block's second", 129, true, false},
        {"for one sample, a block's last", 127, true, false},
        {"for one sample, after another divisor", 104, true, true},
    };
    for (float loop : {97.0f, 257.0f, 673.0f, 24929.0f, 65281.0f}) {
        const size_t L = size_t(loop);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "loop " << L << ", a new length " << c.name);
            auto p = makeRepeat(1);
            // Each slot holds its own number; the audio, -1, goes to slot
            // 65535, which these loops never read.
            for (size_t k = 0; k < 65536; ++k) p->buffer[k] = float(k);
            // The state one sample before the counter stops, the length held
            // at L all along.
            p->counterPrev = 16777215;
            p->phasePrev = int32_t(16777215 % L);
            p->readPosPrev = int32_t(16777214 % L);
            p->heldLengthPrev = loop;
            Signal lengths(256, loop);
            if (c.oneSample) lengths[c.at] = 1000;
            else std::fill(lengths.begin() + long(c.at), lengths.end(), 1000.0f);
            if (c.divisorBefore) lengths[c.at - 1] = L == 97 ? 257 : 97;
            const Signal out = runBlocks(*p, {lengths, constant(256, -1)}, {64});
            // Slots L - 2 and L - 1 as the counter reaches 2^24, then slot 0.
            Signal expected(256, 0);
            expected[0] = float(L - 2);
            expected[1] = float(L - 1);
            if (c.oneSample) expected[c.at + 1] = 217;
            else std::fill(expected.begin() + long(c.at) + 1, expected.end(), 217.0f);
            const auto differ = std::mismatch(out.begin(), out.end(), expected.begin());
            if (differ.first != out.end())
                ADD_FAILURE() << "sample " << differ.first - out.begin() << ": slot " << *differ.first
                              << ", want " << *differ.second;
        }
    }
}

// The fastest of `tries` runs of `blocks` 64-sample blocks through `p`, in
// seconds: the run least disturbed by the rest of the machine.
double fastestRun(gl_repeat& p, int blocks, int tries) {
    Signal lengths = constant(64, 1000), audio = ramp(64), out(64);
    float* in[2] = {lengths.data(), audio.data()};
    float* o = out.data();
    double fastest = 1e9;
    for (int t = 0; t < tries; ++t) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) p.compute(64, in, &o);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count());
    }
    return fastest;
}

TEST(Repeat, HoldingOneValueAfter2To24SamplesCostsNoMoreThanLooping) {
    // Past 2^24 samples the output holds one slot: a block of that is one
    // value, and must not cost a step per sample (8 to 16 times a block of
    // the loop, with and without the sanitizers). The loop of 1000 samples
    // is well under way, and stays below 2^24 samples over the runs; the
    // held one reads slot (2^24 + 1) mod 1000.
    auto looping = makeRepeat(1), holding = makeRepeat(1);
    looping->counterPrev = 100000;
    looping->phasePrev = looping->readPosPrev = 0;  // the length is taken at the next sample
    holding->counterPrev = 16777216;
    holding->phasePrev = holding->readPosPrev = 217;
    holding->heldLengthPrev = looping->heldLengthPrev = 1000;
    double loopTime = 1e9, holdTime = 1e9;
    for (int round = 0; round < 10; ++round) {  // in turns, so that both meet the same load
        loopTime = std::min(loopTime, fastestRun(*looping, 1000, 3));
        holdTime = std::min(holdTime, fastestRun(*holding, 1000, 3));
    }
    EXPECT_EQ(holding->counterPrev, 16777216);
    EXPECT_LT(looping->counterPrev, 16777216);
    EXPECT_LT(holdTime, 4 * loopTime) << "looping " << loopTime << " s, holding " << holdTime << " s";
}

TEST(Repeat, HalfTrigPassesThroughAndWritesSlotZero) {
    auto p = makeRepeat(0.5f);
    Signal out = runBlocks(*p, {constant(100, 12), ramp(100, 1)});
    EXPECT_EQ(out, ramp(100, 1));
    EXPECT_NEAR(p->counterPrev, 1.0f, 1e-6);
    EXPECT_EQ(p->buffer[0], 100);
    EXPECT_EQ(p->buffer[1], 0);
}

TEST(Repeat, CountZeroChangesNothing) {
    auto p = makeRepeat(1);
    runBlocks(*p, {constant(30, 12), ramp(30)});
    expectCountZeroChangesNothing(*p);
}

TEST(Repeat, HostileControlsStayInsideTheBuffer) {
    // The sanitizer build turns any stray slot into a failure.
    for (float trig : {-3.0f, 7.0f, kNaN, kInf, -kInf, 1e30f}) {
        SCOPED_TRACE(trig);
        auto p = makeRepeat(trig);
        Signal lengths = {kNaN, 65536, -1, kInf, 12, kNaN, 1e30f};
        lengths.resize(70000, 65536);
        Signal out = runBlocks(*p, {lengths, ramp(70000)}, {4096});
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        EXPECT_GE(p->readPosPrev, 0);
        EXPECT_LE(p->readPosPrev, 65535);
    }
}

TEST(Repeat, LongestLoopHeldPastItsLengthPlaysTheLiveInputLast) {
    // Past 65536 samples every new input lands in slot 65535, so the last
    // sample of each pass of a 65536-sample loop is the live input.
    for (std::vector<int> sizes : {std::vector<int>{64}, {4096}, {1000, 3, 77}}) {
        auto p = makeRepeat(1);
        const size_t length = 65536 * 3 + 100;
        Signal out = runBlocks(*p, {constant(length, 70000), ramp(length, 1)}, sizes);
        for (size_t pass = 1; pass < 3; ++pass) {
            const size_t start = 65536 * pass;
            EXPECT_EQ(out[start], 1);                  // slot 0: the first input
            EXPECT_EQ(out[start + 65534], 65535);      // slot 65534, recorded once
            EXPECT_EQ(out[start + 65535], float(start + 65536));  // the live input
        }
    }
}

TEST(Repeat, NegativeZeroTrigPassesThrough) {
    auto p = makeRepeat(-0.0f);
    Signal out = runBlocks(*p, {constant(100, 12), ramp(100, 1)}, {7});
    EXPECT_EQ(out, ramp(100, 1));
    EXPECT_EQ(p->counterPrev, 0);
}

}  // namespace
