// The switch processor: which input each "sel" value picks, bit-exact
// copies, and block-boundary switching.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "block_runner.h"
#include "effect_checks.h"
#include "float_bits.h"
#include "gl_switch.h"

namespace {

// Input k carries 100 * k + i at sample i, so every sample tells its input.
std::vector<Signal> fiveInputs(size_t length) {
    std::vector<Signal> inputs;
    // Input k starts its ramp at 100 * k, so a sample shows where it came from: sample 3 of input
    // 2 is 203.
    for (int k = 0; k < 5; ++k) inputs.push_back(ramp(length, 100.0f * float(k)));
    return inputs;
}

TEST(Switch, DeclaresSel) {
    gl_switch p;
    expectDeclaredControls(p, {{"/gl-switch/sel", NumEntry, &p.sel, 0, 0, 4, 1}});
}

TEST(Switch, EverySelValuePicksItsInput) {
    struct Case { const char* name; float sel; int input; };
    const Case cases[] = {
        {"0", 0, 0}, {"1", 1, 1}, {"2", 2, 2}, {"3", 3, 3}, {"4", 4, 4},
        {"0.5", 0.5f, 0}, {"-0.5", -0.5f, 0}, {"-0.999", -0.999f, 0}, {"-0", -0.0f, 0},
        {"smallest subnormal", std::numeric_limits<float>::denorm_min(), 0},
        {"1.999", 1.999f, 1}, {"2.999", 2.999f, 2}, {"3.5", 3.5f, 3}, {"3.999", 3.999f, 3},
        {"4.5", 4.5f, 4}, {"5", 5, 4}, {"100", 100, 4}, {"3e9", 3e9f, 4},
        {"FLT_MAX", FLT_MAX, 4}, {"+inf", kInf, 4},
        {"-1", -1, 2}, {"-1.5", -1.5f, 2}, {"-100", -100, 2}, {"-3e9", -3e9f, 2},
        {"-FLT_MAX", -FLT_MAX, 2},
        {"-inf", -kInf, 4}, {"NaN", kNaN, 4}, {"-NaN", -kNaN, 4},
    };
    // Each case builds a fresh processor, so no state from an earlier sel value carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_switch p;
        p.init(44100);
        p.sel = c.sel;
        // 70 samples in blocks of 64 give a second, 6-sample block, so the pick must hold across a
        // block boundary.
        const std::vector<Signal> inputs = fiveInputs(70);
        EXPECT_EQ(runBlocks(p, inputs, {64}), inputs[size_t(c.input)]);
    }
}

TEST(Switch, SwitchesHardAtTheNextBlock) {
    gl_switch p;
    p.init(44100);
    const std::vector<Signal> inputs = fiveInputs(16);
    std::vector<float*> in;
    for (const Signal& s : inputs) in.push_back(const_cast<float*>(s.data()));
    Signal out(16);
    float* o = out.data();
    // sel changes only between compute calls: the first 8 samples must come from input 1 and the
    // next 8 from input 3, with no blend between them.
    p.sel = 1;
    p.compute(8, in.data(), &o);
    p.sel = 3;
    // Every input pointer and the output pointer move on by 8, so the second call continues the
    // same signals as a host's next block would.
    for (float*& ptr : in) ptr += 8;
    o += 8;
    p.compute(8, in.data(), &o);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(out[i], inputs[1][i]) << i;
    for (size_t i = 8; i < 16; ++i) EXPECT_EQ(out[i], inputs[3][i]) << i;
}

TEST(Switch, CopiesEveryBit) {
    // Signed zeros, a quiet and a signalling NaN with payloads, a subnormal.
    const Signal odd = {-0.0f, 0.0f, fromBits(0x7fc12345u), fromBits(0xff812345u),
                        fromBits(0x00000001u), -kInf, 1.5f};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        // The inputs that are not picked carry 7, so a sample taken from the wrong input would
        // show up.
        std::vector<Signal> inputs(5, Signal(odd.size(), 7.0f));
        inputs[size_t(k)] = odd;
        gl_switch p;
        p.init(44100);
        p.sel = float(k);
        const Signal out = runBlocks(p, inputs, {3});
        // The check compares bit patterns because float equality fails on NaN and treats -0 as
        // equal to 0.
        for (size_t i = 0; i < odd.size(); ++i) EXPECT_EQ(bitsOf(out[i]), bitsOf(odd[i])) << i;
    }
}

TEST(Switch, CountZeroWritesNothing) {
    gl_switch p;
    p.init(44100);
    float in[5][1] = {{1}, {2}, {3}, {4}, {5}};
    float* ins[5] = {in[0], in[1], in[2], in[3], in[4]};
    // -9 is a sentinel that any write would change.
    float outSample = -9;
    float* out = &outSample;
    p.compute(0, ins, &out);
    // A negative count must write nothing either.
    p.compute(-4, ins, &out);
    EXPECT_EQ(outSample, -9);
}

}  // namespace
