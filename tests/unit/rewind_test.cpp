// The rewind processor: recording, the backwards loop, its length, the
// counter's wrap-around, and history slots under hostile values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "block_runner.h"
#include "effect_checks.h"
#include "float_bits.h"
#include "gl_rewind.h"

namespace {

std::unique_ptr<gl_rewind> makeRewind(float trig = 0) {
    auto p = std::make_unique<gl_rewind>();
    p->init(44100);
    p->trig = trig;
    return p;
}

// Records 0, 1, ..., 255 with "trig" 0 (slot j + 1 holds j, the counter
// ends at 256), then rewinds over `length` with the audio 256, 257, ...
Signal rewindAfterRamp(float length, size_t samples) {
    auto p = makeRewind(0);
    runBlocks(*p, {constant(256, 0), ramp(256)});
    p->trig = 1;
    return runBlocks(*p, {constant(samples, length), ramp(samples, 256)});
}

TEST(Rewind, DeclaresTrig) {
    gl_rewind p;
    expectDeclaredControls(p, {{"/gl-rewind/trig", CheckButton, &p.trig, 0, 0, 1, 1}});
}

TEST(Rewind, OffPassesThroughAndRecords) {
    auto p = makeRewind(0);
    const Signal lengths = {100, -3, kNaN, kInf, 1e9f, 0, 70000, 130.7f};
    const Signal audio = {0.5f, -1, 3, -0.0f, 7, 8, 9, 10};
    const Signal out = runBlocks(*p, {lengths, audio}, {3});
    EXPECT_EQ(out, audio);
    EXPECT_TRUE(std::signbit(out[3]));
    EXPECT_EQ(p->writeCountPrev, 8);
    EXPECT_EQ(p->rewindPosPrev, 0);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(p->history[j + 1], audio[size_t(j)]) << j;
}

TEST(Rewind, PlaysTheRecordingBackwardsInALoop) {
    // One pass: the live input, then the recording from 253 down to 155;
    // the next pass starts with the live input again.
    const Signal out = rewindAfterRamp(100, 201);
    Signal expected = {256};
    for (int v = 253; v >= 155; --v) expected.push_back(float(v));
    expected.push_back(356);
    for (int v = 253; v >= 155; --v) expected.push_back(float(v));
    expected.push_back(456);
    EXPECT_EQ(out, expected);
}

TEST(Rewind, LoopLengthIsTruncatedAndAtLeast100) {
    struct Case { const char* name; float length; int loop; };
    const Case cases[] = {{"130.7", 130.7f, 130}, {"50", 50, 100}, {"99.9", 99.9f, 100},
                          {"100", 100, 100}, {"-7", -7, 100}, {"-inf", -kInf, 100},
                          {"NaN", kNaN, 100}, {"200.99", 200.99f, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t loop = size_t(c.loop);
        const Signal out = rewindAfterRamp(c.length, 2 * loop + 1);
        // Sample k plays k % loop + 1 samples behind the write slot.
        for (size_t k = 0; k < out.size(); ++k) {
            const size_t behind = k % loop + 1;
            const float expected = behind == 1 ? 256 + float(k) : 255 - float(behind);
            ASSERT_EQ(out[k], expected) << k;
        }
    }
}

TEST(Rewind, FromAnEmptyHistoryPlaysTheLiveInputOncePerLoop) {
    auto p = makeRewind(1);
    const Signal out = runBlocks(*p, {constant(250, 120), ramp(250, 1)});
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_EQ(out[k], k % 120 == 0 ? float(k + 1) : 0) << k;
}

TEST(Rewind, BackToOffRecordsAfterTheFrozenSlot) {
    auto p = makeRewind(0);
    runBlocks(*p, {constant(256, 0), ramp(256)});
    p->trig = 1;
    runBlocks(*p, {constant(37, 100), constant(37, -1)});
    p->trig = 0;
    const Signal out = runBlocks(*p, {constant(3, 100), ramp(3, 1000)});
    EXPECT_EQ(out, ramp(3, 1000));
    EXPECT_EQ(p->rewindPosPrev, 0);
    EXPECT_EQ(p->history[255], -1);    // the rewound stretch wrote one slot
    EXPECT_EQ(p->history[256], 255);   // the newest sample before it survives
    EXPECT_EQ(p->history[257], 1000);  // recording resumes after it
    EXPECT_EQ(p->history[259], 1002);
}

TEST(Rewind, CounterWrapsAndTheSlotStillAdvancesByOne) {
    auto p = makeRewind(0);
    p->writeCountPrev = INT32_MAX - 2;
    runBlocks(*p, {constant(5, 100), ramp(5, 1)});
    EXPECT_EQ(p->writeCountPrev, INT32_MIN + 2);
    EXPECT_EQ(p->history[65534], 1);  // counter 2^31 - 2
    EXPECT_EQ(p->history[65535], 2);  // counter 2^31 - 1
    EXPECT_EQ(p->history[0], 3);      // the counter wraps to -2^31
    EXPECT_EQ(p->history[2], 5);
}

TEST(Rewind, FrozenAtTheWrappedCounterWritesTheLastSlot) {
    // F - 1 = -2^31 - 1 leaves the int32 range; its low 16 bits are 65535.
    auto p = makeRewind(1);
    p->writeCountPrev = INT32_MIN;
    for (int i = 0; i < 65536; ++i) p->history[i] = float(i);
    const Signal out = runBlocks(*p, {constant(3, 100), constant(3, -5)});
    EXPECT_EQ(p->history[65535], -5);
    EXPECT_EQ(out, Signal({-5, 65534, 65533}));
}

TEST(Rewind, OtherTrigValuesScaleTheStepBack) {
    // Frozen at F = 2 over a history that holds its slot numbers; "trig"
    // t writes to trunc(2 - t) and steps back by t * (r + 1), so the
    // fractional positions below slot 0 show how they wrap.
    // A loop length below 100 is 100 here too: with "trig" 2 the step back
    // 126 folds to 2 * (26 + 1) = 54.
    struct Case { const char* name; float trig; float length; Signal expected; };
    const Case cases[] = {
        {"1.5", 1.5f, 1000, {-1, 65534, 65531, 65527, 65521, 65512}},
        {"2", 2, 1000, {-1, 65532, 65524, 65508, 65476, 65412}},
        {"-1", -1, 1000, {-1, 2, -1, 2, -1, 2}},
        {"2 over a length of 50", 2, 50, {-1, 65532, 65524, 65508, 65476, 65412, 65484, 65428}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeRewind(c.trig);
        for (int i = 0; i < 65536; ++i) p->history[i] = float(i);
        p->writeCountPrev = 2;
        const size_t n = c.expected.size();
        EXPECT_EQ(runBlocks(*p, {constant(n, c.length), constant(n, -1)}), c.expected);
    }
}

TEST(Rewind, HalfTrigPassesThroughWithTheCounterFrozen) {
    auto p = makeRewind(0);
    runBlocks(*p, {constant(10, 100), ramp(10)});
    p->trig = 0.5f;
    const Signal out = runBlocks(*p, {constant(4, 100), ramp(4, 50)});
    EXPECT_EQ(out, ramp(4, 50));
    EXPECT_EQ(p->writeCountPrev, 10);
    EXPECT_EQ(p->history[9], 53);  // trunc(10 - 0.5)
    EXPECT_EQ(p->history[10], 9);
}

TEST(Rewind, BlockSplittingDoesNotChangeTheOutput) {
    Signal lengths(5000);
    for (size_t i = 0; i < lengths.size(); ++i) lengths[i] = 100 + float((i / 97) % 40) * 3.3f;
    const auto recorded = [] {
        auto p = makeRewind(0);
        runBlocks(*p, {constant(700, 0), ramp(700, -700)});
        p->trig = 1;
        return p;
    };
    expectSameOutputForAnyBlocks(recorded, {lengths, ramp(5000)});
}

TEST(Rewind, OutputMayOverwriteTheAudioInput) {
    auto p = makeRewind(0);
    runBlocks(*p, {constant(300, 100), ramp(300)});
    p->trig = 1;
    expectOutputMayOverwriteInput(*p, {constant(300, 100), ramp(300, 300)}, 1);
}

TEST(Rewind, CountZeroChangesNothing) {
    auto p = makeRewind(1);
    runBlocks(*p, {constant(300, 120), ramp(300)});
    expectCountZeroChangesNothing(*p);
}

TEST(Rewind, LongLoopsFoldIntoTheHistory) {
    // A loop longer than the history reads it modulo 65536: rewindPos
    // 65536 + j reads the same slot as j, so 65537 behind is the live slot
    // again, wherever the counter froze. The history holds its slot
    // numbers; the live input is negative, so every read shows its slot.
    for (int32_t frozen : {1, 1001, 65000}) {
        SCOPED_TRACE(frozen);
        auto p = makeRewind(1);
        for (int i = 0; i < 65536; ++i) p->history[i] = float(i);
        p->writeCountPrev = frozen;
        const Signal live = ramp(70100, -70100);
        // Blocks of 1000: none starts at the sample 65537 behind.
        const Signal out = runBlocks(*p, {constant(live.size(), 70000), live}, {1000});
        for (size_t k = 0; k < out.size(); ++k) {
            const int32_t behind = int32_t(k % 70000) + 1;
            const float expected = behind % 65536 == 1 ? live[k] : float((frozen - behind) & 0xFFFF);
            ASSERT_EQ(out[k], expected) << k;
        }
    }
}

TEST(Rewind, HostileValuesStayInsideTheHistory) {
    // The sanitizer build turns any stray slot into a failure.
    const float trigs[] = {2, -1, -3.5f, 1e10f, -1e10f, kNaN, kInf, -kInf, 0.5f, -0.5f, 1};
    const float lengths[] = {70000, 1e9f, 2147483648.0f, 3e9f, kInf, kNaN, -kInf, 65536, 100};
    for (float trig : trigs) {
        SCOPED_TRACE(trig);
        auto p = makeRewind(0);
        runBlocks(*p, {constant(1000, 100), ramp(1000)});
        p->trig = trig;
        Signal lengthSignal;
        for (float l : lengths) lengthSignal.insert(lengthSignal.end(), 3000, l);
        const Signal out = runBlocks(*p, {lengthSignal, ramp(lengthSignal.size(), 5000)}, {4096});
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
