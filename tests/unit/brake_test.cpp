// The brake processor: the tape-stop curve, its arithmetic to the bit, and
// the read and write slots under hostile rates and controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "block_runner.h"
#include "effect_checks.h"
#include "float_bits.h"
#include "gl_brake.h"
#include "../reference/gl_brake.h"  // reference::Brake

namespace {

std::unique_ptr<gl_brake> makeBrake(int rate, float speed = 0.5f, float trig = 0) {
    auto p = std::make_unique<gl_brake>();
    p->init(rate);
    p->speed = speed;
    p->trig = trig;
    return p;
}

// The stop as tests/reference/gl_brake.h writes it out, one sample at a time.
std::unique_ptr<reference::Brake> plainBrake(int rate, float speed) {
    auto plain = std::make_unique<reference::Brake>(rate);
    plain->speed = speed;
    return plain;
}

// One sample of the plain stop with "trig" `trig`; returns its output.
float step(reference::Brake& plain, float x, float trig) {
    plain.trig = trig;
    float out;
    float* in = &x;
    float* o = &out;
    plain.compute(1, &in, &o);
    return out;
}

// A signal with no two samples alike, so any slot mix-up shows.
Signal tones(size_t length) {
    Signal s(length);
    for (size_t i = 0; i < length; ++i)
        s[i] = float(std::sin(0.013 * double(i)) + 0.25 * std::sin(0.171 * double(i)));
    return s;
}

// Runs `audio` through `p` in two blocks: "trig" 0 for the first `on`
// samples, 1 from there.
Signal brakeFrom(gl_brake& p, const Signal& audio, size_t on) {
    Signal out(audio.size());
    float* in = const_cast<float*>(audio.data());
    float* o = out.data();
    p.trig = 0;
    p.compute(int(on), &in, &o);
    p.trig = 1;
    in += on;
    o += on;
    p.compute(int(audio.size() - on), &in, &o);
    return out;
}

TEST(Brake, DeclaresSpeedAndTrig) {
    gl_brake p;
    expectDeclaredControls(p, {{"/gl-brake/speed", VerticalSlider, &p.speed, 0.5f, 0.5f, 3, 0.01f},
                               {"/gl-brake/trig", CheckButton, &p.trig, 0, 0, 1, 1}});
    EXPECT_EQ(p.invSamplingRate, float(1.0 / 44100));
}

TEST(Brake, OffPassesThroughAndKeepsTheNewestSampleInSlotZero) {
    auto p = makeBrake(44100);
    Signal audio = tones(300);
    EXPECT_EQ(runBlocks(*p, {audio}, {64}), audio);
    EXPECT_EQ(p->buffer[0], audio.back());
    EXPECT_EQ(p->buffer[1], 0);
    EXPECT_EQ(p->recordCountPrev, 1);
    EXPECT_EQ(p->playPosPrev, 0);
}

TEST(Brake, StopsWithinTwoSecondsAtRateTwoHundred) {
    // K = 1/400. "trig" goes on at t = 10 with the input x(t) = t.
    auto p = makeBrake(200);
    const Signal out = brakeFrom(*p, ramp(1000), 10);

    for (int t = 0; t < 10; ++t) EXPECT_EQ(out[size_t(t)], float(t));
    EXPECT_NEAR(out[10], 9.995, 1e-4);
    EXPECT_NEAR(out[11], 10.9875, 1e-4);
    EXPECT_NEAR(out[12], 11.9775, 1e-4);
    const size_t peak = size_t(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_NEAR(double(peak), 407.5, 1.0);
    EXPECT_NEAR(out[peak], 207.5, 0.01);
    // After the stop the playback creeps backwards at K slots per sample.
    for (size_t t = 409; t < out.size(); ++t) EXPECT_NEAR(out[t - 1] - out[t], 0.0025, 1e-4) << t;
}

TEST(Brake, StopsAfterTwoSecondsAt44100) {
    auto p = makeBrake(44100, 0.5f, 1);
    const Signal audio = ramp(100000);
    const Signal out = runBlocks(*p, {audio}, {512});
    // The output stands still from the stop on: find where it last moved.
    size_t stop = out.size() - 1;
    while (stop > 0 && out[stop - 1] == out.back()) --stop;
    EXPECT_NEAR(double(stop), 88200, 200);
    EXPECT_NEAR(p->playPosPrev, 44100, 50);
    EXPECT_NEAR(out.back(), 44100, 50);
}

TEST(Brake, MatchesThePlainStopToTheBit) {
    // "trig" switched on, off and on again at block boundaries. Apart from
    // the initial "speed", these are speeds whose product K with 1/rate is
    // not a float, where rounding K to 32 bits changes the output within a
    // few thousand samples.
    struct Case { const char* name; int rate; float speed; };
    const Case cases[] = {{"44100 at 0.5", 44100, 0.5f}, {"48000 at 0.88", 48000, 0.88f},
                          {"8000 at 1.16", 8000, 1.16f}, {"44100 at 2.19", 44100, 2.19f},
                          {"22050 at 2.72", 22050, 2.72f}};
    const float trigs[] = {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    const int blockSize = 4000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeBrake(c.rate, c.speed);
        auto plain = plainBrake(c.rate, c.speed);
        const Signal audio = tones(size_t(blockSize) * std::size(trigs));
        Signal out(audio.size());
        for (size_t b = 0; b < std::size(trigs); ++b) {
            p->trig = trigs[b];
            float* in = const_cast<float*>(audio.data()) + b * blockSize;
            float* o = out.data() + b * blockSize;
            p->compute(blockSize, &in, &o);
        }
        for (size_t i = 0; i < audio.size(); ++i)
            ASSERT_EQ(out[i], step(*plain, audio[i], trigs[i / blockSize])) << i;
    }
}

TEST(Brake, AfterTheStopThePositionDriftsBackOnlyAtLowRates) {
    // The rate settles at -K: the position steps back by K = speed / rate
    // slots per sample where that step is at least half the float spacing
    // at the position (about rate / (2 * speed)), and stands still where it
    // is less. A stop takes rate / speed samples.
    struct Case { int rate; float speed; bool drifts; };
    const Case cases[] = {{8000, 3, true},      {22050, 3, true},      {24000, 3, true},
                          {32000, 3, false},    {44100, 3, false},     {44100, 0.5f, false},
                          {48000, 0.5f, false}, {32000, 0.5f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at speed " << c.speed);
        auto p = makeBrake(c.rate, c.speed, 1);
        const size_t stop = size_t(1.01 * c.rate / c.speed) + 100;
        runBlocks(*p, {tones(stop)});
        ASSERT_GT(p->rampPrev, 1);  // the stop is over
        const float stoppedAt = p->playPosPrev;
        runBlocks(*p, {tones(1000)});
        if (c.drifts) {
            EXPECT_LT(p->playPosPrev, stoppedAt);
        } else {
            EXPECT_EQ(p->playPosPrev, stoppedAt);
        }
    }
}

TEST(Brake, StopPastTheEndOfTheBufferHoldsTheLastSampleRecordedThere) {
    // Above 65535 * 2 * "speed" Hz the read position runs past the end of
    // the buffer before the stop is over. From there on the output is slot
    // 65534, written once, 65533 samples after "trig" went on: the input
    // 65598 of the ramp 1, 2, ..., after a first block of 64 passed.
    struct Case { int rate; float speed; };
    const Case cases[] = {{96000, 0.5f}, {192000, 0.5f}, {192000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at speed " << c.speed);
        auto p = makeBrake(c.rate, c.speed);
        auto plain = plainBrake(c.rate, c.speed);
        const size_t length = size_t(double(c.rate) / c.speed) + 20000;  // the whole stop
        const Signal audio = ramp(length, 1);
        const Signal out = brakeFrom(*p, audio, 64);

        size_t pastEnd = 0;  // the first sample read past the end
        for (size_t i = 0; i < length; ++i) {
            ASSERT_EQ(out[i], step(*plain, audio[i], i < 64 ? 0 : 1)) << i;
            if (pastEnd == 0 && plain->playPos >= 65535) pastEnd = i;
        }
        ASSERT_GT(pastEnd, 0u);
        for (size_t i = pastEnd; i < length; ++i) ASSERT_EQ(out[i], 65598) << i;
    }
}

TEST(Brake, WholeStopsInPdBlocksMatchThePlainStopToTheBit) {
    // Whole stops in 64-sample blocks, through every binade the ramp and
    // the position pass. Powers of two for the rate and "speed" make K a
    // short binary fraction, so that sums fall exactly halfway between two
    // floats: 2^-10 at 32768 Hz gives K = 2^-25, half the float spacing
    // of a ramp at 0.5, where the ramp sticks by rounding to even. At
    // 44100 Hz, "speed" 0x1.9fc6ap-1 (about 0.81) puts a sum of the ramp
    // exactly halfway between two floats in the middle of a binade.
    struct Case { int rate; float speed; };
    const Case cases[] = {{44100, 0.5f}, {48000, 3},          {8000, 1.16f},     {32768, 0.5f},
                          {32768, 1},    {65536, 2},          {16384, 0.75f},    {32768, 0.0009765625f},
                          {8192, 0.125f}, {4096, 0.03125f},   {96000, 0.5f},     {22050, 2.72f},
                          {44100, 0x1.9fc6ap-1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz at speed " << c.speed);
        auto p = makeBrake(c.rate, c.speed, 1);
        auto plain = plainBrake(c.rate, c.speed);
        // Until the stop is over, but not so long that the position leaves
        // the recording at the slowest speeds.
        const size_t length = std::min<size_t>(size_t(double(c.rate) / c.speed) + 20000, 60000);
        const Signal audio = tones(length);
        const Signal out = runBlocks(*p, {audio}, {64});
        for (size_t i = 0; i < length; ++i) ASSERT_EQ(out[i], step(*plain, audio[i], 1)) << i;
        EXPECT_EQ(p->rampPrev, plain->ramp);
        EXPECT_EQ(p->playPosPrev, plain->playPos);
    }
}

TEST(Brake, StopEndingBelowTheLastSlotMixesInTheLiveSample) {
    // At 96000 Hz and "speed" 0.7325 the stop comes to rest at about
    // 65534.96, between slot 65534 and slot 65535, which every new sample
    // overwrites once the recording is full: at rest the output keeps
    // following the input, at 0.96 of its level.
    auto p = makeBrake(96000, 0.7325f, 1);
    auto plain = plainBrake(96000, 0.7325f);
    const size_t length = size_t(96000 / 0.7325) + 20000;
    const Signal audio = tones(length);
    const Signal out = runBlocks(*p, {audio}, {64});
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(out[i], step(*plain, audio[i], 1)) << i;
    ASSERT_GT(plain->rampPrev, 1);  // the stop is over
    EXPECT_GT(plain->playPosPrev, 65534.9f);
    EXPECT_LT(plain->playPosPrev, 65535);
    EXPECT_NE(out[length - 1], out[length - 2]);
}

TEST(Brake, PositionSumRoundedToATieByDoubleRoundingFollowsThePlainStep) {
    // A state built so that at the second sample the position's double
    // sum, 20000 + 255.5 * 2^-9 + 2^-45, rounds to the tie 20000.5 - 2^-10
    // in double, which then goes to the even float 20000.5, below the
    // float nearest to the exact sum. K = 2^-10 - 2^-45 is the exact
    // product of the two factors below; the ramp reaches 0.5 at sample 1.
    auto p = makeBrake(44100, std::ldexp(122921.0f, -15), 1);
    p->invSamplingRate = std::ldexp(279527.0f, -30);
    p->rampPrev = 0x1.ff0002p-2f;
    p->playPosPrev = 19999.501953125f;
    p->recordCountPrev = 30000;
    auto plain = plainBrake(44100, p->speed);
    plain->invSamplingRate = p->invSamplingRate;
    plain->rampPrev = p->rampPrev;
    plain->playPosPrev = p->playPosPrev;
    plain->recordCountPrev = p->recordCountPrev;
    const Signal audio = tones(64);
    const Signal out = runBlocks(*p, {audio}, {64});
    for (size_t i = 0; i < audio.size(); ++i) {
        ASSERT_EQ(out[i], step(*plain, audio[i], 1)) << i;
        if (i == 1) {
            ASSERT_EQ(plain->playPos, 20000.5f);
        }
    }
    EXPECT_EQ(p->playPosPrev, plain->playPos);
}

TEST(Brake, WholeStoredPositionWithUnroundedPositionJustBelowReadsTheSlotAbove) {
    // Held at slot 1000 after the stop: P = 1000 - K rounds back to 1000,
    // so i0 = 999, i1 = 1001, and all the weight goes to slot 1001.
    auto p = makeBrake(44100, 0.5f, 1);
    for (int i = 0; i < 65536; ++i) p->buffer[i] = float(i);
    p->rampPrev = 1.0001f;
    p->playPosPrev = 1000;
    p->recordCountPrev = 65536;
    const Signal out = runBlocks(*p, {constant(3, -1)});
    EXPECT_EQ(p->playPosPrev, 1000);
    EXPECT_EQ(out, Signal(3, 1001.0f));
}

TEST(Brake, RestartMixesTheLastDrySampleWithTheLiveOne) {
    auto p = makeBrake(200, 0.5f, 1);
    runBlocks(*p, {ramp(600)});
    p->trig = 0;
    float dry[2] = {-7, 5}, out[2];
    float* in = dry;
    float* o = out;
    p->compute(2, &in, &o);
    EXPECT_EQ(out[0], -7);
    EXPECT_EQ(out[1], 5);
    p->trig = 1;
    float live = 9;
    in = &live;
    p->compute(1, &in, &o);
    // Position 1 - 2K: slot 0 (the dry 5) weighs 2K, slot 1 (the live 9) the rest.
    EXPECT_NEAR(out[0], 5 * 0.005 + 9 * 0.995, 1e-5);
}

TEST(Brake, HalfTrigPassesThroughWhileTheRecordCountSettlesAtTwo) {
    auto p = makeBrake(44100, 0.5f, 0.5f);
    const Signal audio = ramp(40, 1);
    Signal out(audio.size());
    float* o = out.data();
    int firstSlotOne = -1;
    for (int i = 0; i < 40; ++i) {
        float* in = const_cast<float*>(audio.data()) + i;
        p->compute(1, &in, &o);
        EXPECT_EQ(*o++, audio[size_t(i)]);
        if (firstSlotOne < 0 && p->buffer[1] == audio[size_t(i)]) firstSlotOne = i;
    }
    EXPECT_EQ(p->recordCountPrev, 2);
    // At sample i the unrounded count is 2 - 2^-i. At i = 24 it rounds to
    // the stored 2 (a tie, to even) while the slot still comes from the
    // unrounded value, slot 0; from i = 25 on the count is exactly 2.
    EXPECT_EQ(firstSlotOne, 25);
    EXPECT_EQ(p->buffer[0], audio[size_t(firstSlotOne - 1)]);
}

TEST(Brake, BlockSplittingDoesNotChangeTheOutput) {
    expectSameOutputForAnyBlocks([] { return makeBrake(8000, 0.9f, 1); }, {tones(30000)});
}

TEST(Brake, OutputMayOverwriteTheInput) {
    auto p = makeBrake(8000, 0.9f, 1);
    runBlocks(*p, {tones(3000)});
    expectOutputMayOverwriteInput(*p, {ramp(20000)}, 0);
}

TEST(Brake, CountZeroChangesNothing) {
    auto p = makeBrake(44100, 0.5f, 1);
    runBlocks(*p, {tones(500)});
    expectCountZeroChangesNothing(*p);
}

TEST(Brake, ReadsAndWritesStayInsideTheBuffer) {
    // Rates and controls that push the position past the end, below 0, or
    // to NaN; the sanitizer build turns any stray slot into a failure.
    struct Case { const char* name; int rate; float speed; float trig; size_t length; };
    const Case cases[] = {
        {"96000 Hz", 96000, 0.5f, 1, 200000},
        {"192000 Hz at speed 3", 192000, 3, 1, 200000},
        {"speed below its minimum", 44100, 0.1f, 1, 300000},
        {"speed 0", 44100, 0, 1, 100000},
        {"negative speed", 44100, -2, 1, 100000},
        {"NaN speed", 44100, kNaN, 1, 1000},
        {"infinite speed", 44100, kInf, 1, 1000},
        {"-inf speed", 44100, -kInf, 1, 1000},
        {"long hold at 100 Hz drifts below 0", 100, 0.5f, 1, 100000},
        {"trig 5", 44100, 0.5f, 5, 100000},
        {"trig -3", 44100, 0.5f, -3, 100000},
        {"trig NaN", 44100, 0.5f, kNaN, 1000},
        {"trig +inf", 44100, 0.5f, kInf, 100000},
        {"trig -inf", 44100, 0.5f, -kInf, 1000},
        {"rate 0", 0, 0.5f, 1, 1000},
        {"rate -44100", -44100, 0.5f, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = makeBrake(c.rate, c.speed, c.trig);
        const Signal audio = ramp(c.length, 1);
        const Signal out = runBlocks(*p, {audio}, {4096});
        // Every output interpolates recorded input: never beyond its range.
        for (float v : out) {
            ASSERT_GE(v, 0) << v;
            ASSERT_LE(v, float(c.length) + 1) << v;
        }
    }
}

// The brake and the plain stop side by side over `audio`, "trig" for each
// block from `trigs` (cycled), block lengths cycled from `blocks`; both
// may start from a state set by `start`. Fails at the first sample that
// differs (NaNs alike count as equal: which NaN a sum of two gives is the
// machine's choice).
template <class Start>
void expectPlainStop(int rate, float speed, const Signal& audio, const std::vector<int>& blocks,
                     const std::vector<float>& trigs, Start start) {
    auto p = makeBrake(rate, speed);
    auto plain = plainBrake(rate, speed);
    start(*p, *plain);
    Signal out(audio.size());
    size_t pos = 0;
    for (size_t b = 0; pos < audio.size(); ++b) {
        const int n = int(std::min<size_t>(size_t(blocks[b % blocks.size()]), audio.size() - pos));
        const float trig = trigs[b % trigs.size()];
        p->trig = trig;
        std::copy(audio.begin() + long(pos), audio.begin() + long(pos) + n, out.begin() + long(pos));
        float* io = out.data() + pos;  // in place, as Pd may arrange
        p->compute(n, &io, &io);
        for (int i = 0; i < n; ++i) {
            const float want = step(*plain, audio[pos + size_t(i)], trig);
            const float got = out[pos + size_t(i)];
            ASSERT_TRUE(sameBits(want, got) || (std::isnan(want) && std::isnan(got)))
                << "block " << b << " of " << n << ", sample " << pos + size_t(i) << ": want " << std::hexfloat << want
                << ", got " << got;
        }
        pos += size_t(n);
    }
    EXPECT_TRUE(sameBits(p->rampPrev, plain->rampPrev));
    EXPECT_TRUE(sameBits(p->playPosPrev, plain->playPosPrev));
    EXPECT_TRUE(sameBits(p->recordCountPrev, plain->recordCountPrev));
}

void fromInit(gl_brake&, reference::Brake&) {}

// Block lengths from 1 to 8192, in an order that puts every length of a
// stretch (multiples of four, cut by ties and binade edges) and every
// remainder at every place of a stop.
const std::vector<int> kMixedBlocks = {1, 64, 3, 8192, 5, 4, 127, 2, 4096, 65, 7, 1000, 8, 63, 8191, 6, 256};

TEST(Brake, StopsAtEveryRateAndSpeedMatchThePlainStepToTheBit) {
    // Whole stops, from the slider's minimum "speed" to its maximum and
    // beyond, at every rate from 8 to 192 kHz: the ramp passes its binades
    // from K up to 1, the position its binades from 1 - 2K up to the end
    // of the stop or of the recording (above about 131 kHz at 0.5), and
    // the recording fills up (65536 samples) in the longer stops.
    const int rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
    const float speeds[] = {0.5f, 0x1.000002p-1f, 0.73f, 1, 1.16f, 2.19f, 2.99f, 3, 0.05f, 40};
    for (int rate : rates) {
        for (float speed : speeds) {
            SCOPED_TRACE(testing::Message() << rate << " Hz at speed " << speed);
            const size_t length = std::min<size_t>(size_t(double(rate) / speed) + 3000, 140000);
            expectPlainStop(rate, speed, tones(length), kMixedBlocks, {1}, fromInit);
        }
    }
}

TEST(Brake, StopsWithTrigToggledMatchThePlainStepToTheBit) {
    // "trig" off for a block inside a stop restarts it; "trig" 0.5 and 2
    // take the plain step; blocks of every length.
    const std::vector<float> trigs = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0.5f, 1, 1, 1, 2, 1, 1, 1};
    for (int rate : {8000, 44100, 192000}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        expectPlainStop(rate, 1.16f, tones(200000), kMixedBlocks, trigs, fromInit);
    }
}

TEST(Brake, StretchesAtTiesAndEdgesMatchThePlainStepToTheBit) {
    // States set on purpose where the stretches must stop or not start:
    // rates and speeds that are powers of two, so that the ramp's and the
    // position's sums fall exactly halfway between two floats (at every
    // step, or in the middle of a binade); positions just below the top of
    // a binade; a position one slot short of the write slot, where reads
    // would reach a slot that a later sample of the stretch writes; the
    // recording filling up inside a stretch; and hostile audio.
    struct Case {
        const char* name;
        int rate;
        float speed, ramp, pos, recorded;
    };
    const Case cases[] = {
        {"ties of the ramp at every step", 32768, 0.5f, 0.5f, 1000, 20000},
        {"ties of both", 65536, 1, 0.25f, 4096, 20000},
        {"a tie of the ramp mid-binade", 44100, 0x1.9fc6ap-1f, 0.6f, 3000, 20000},
        {"position below a binade's top", 44100, 0.5f, 0.3f, 4095.9f, 20000},
        {"position just below 32768", 48000, 3, 0.2f, 32767.95f, 40000},
        {"ramp just below a binade's top", 44100, 0.5f, 0x1.fffffep-2f, 2000, 20000},
        {"ramp just below 1", 44100, 3, 0x1.fffff0p-1f, 2000, 20000},
        {"reads one slot behind the writes", 44100, 0.5f, 0.001f, 999.5f, 1001},
        {"reads at the write slot", 44100, 0.5f, 0.001f, 1000, 1001},
        {"reads ahead of the writes", 44100, 0.5f, 0.001f, 1100, 1001},
        {"recording filling up", 44100, 0.5f, 0.4f, 30000, 65530},
        {"recording full", 44100, 0.5f, 0.4f, 30000, 65536},
        {"position near the end", 192000, 0.5f, 0.4f, 65400, 65536},
        {"fractional record count", 44100, 0.5f, 0.4f, 3000, 20000.5f},
        {"smallest normal position", 44100, 0.5f, 0.4f, 0x1p-126f, 20000},
        {"subnormal position", 44100, 0.5f, 0.4f, 0x1p-140f, 20000},
        {"subnormal ramp", 44100, 0.5f, 0x1p-140f, 3000, 20000},
    };
    Signal hostile = tones(20000);
    const float edges[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 0x1p-149f, -0.0f};
    for (size_t i = 0; i < hostile.size(); i += 97) hostile[i] = edges[(i / 97) % std::size(edges)];
    for (const Case& c : cases) {
        for (const Signal& audio : {tones(20000), hostile}) {
            SCOPED_TRACE(testing::Message() << c.name << (&audio == &hostile ? ", hostile audio" : ""));
            expectPlainStop(c.rate, c.speed, audio, kMixedBlocks, {1}, [&](gl_brake& p, reference::Brake& plain) {
                p.rampPrev = plain.rampPrev = c.ramp;
                p.playPosPrev = plain.playPosPrev = c.pos;
                p.recordCountPrev = plain.recordCountPrev = c.recorded;
            });
        }
    }
}

TEST(Brake, DriftBelowZeroHoldsTheFirstSlot) {
    auto p = makeBrake(100, 0.5f, 1);
    const Signal out = runBlocks(*p, {ramp(100000, 1)}, {4096});
    EXPECT_LT(p->playPosPrev, -1);  // the stored position drifts on
    EXPECT_EQ(out.back(), p->buffer[0]);
}

}  // namespace
