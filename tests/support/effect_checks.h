// Checks every effect processor has to pass: its declared controls, count
// 0, block splitting, and output written over an input.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "block_runner.h"
#include "dsp.h"
#include "registry.h"

// The controls `p` declares, in order: paths, kinds, ranges and zones; and
// init gives every zone its registered initial value.
struct DeclaredControl {
    const char* path;
    ControlKind kind;
    float* zone;
    float init, min, max, step;
};

inline void expectDeclaredControls(dsp& p, const std::vector<DeclaredControl>& expected) {
    p.init(48000);
    PdUI ui;
    p.buildUserInterface(&ui);
    ASSERT_EQ(ui.nelems, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const DeclaredControl& want = expected[i];
        const ControlElement& got = ui.elems[i];
        SCOPED_TRACE(want.path);
        EXPECT_STREQ(got.path, want.path);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.zone, want.zone);
        EXPECT_EQ(got.init, want.init);
        EXPECT_EQ(got.min, want.min);
        EXPECT_EQ(got.max, want.max);
        EXPECT_EQ(got.step, want.step);
        *got.zone = 1234.5f;
    }
    EXPECT_EQ(ui.boxPath, "");  // the one box is closed again
    p.init(44100);
    for (const DeclaredControl& want : expected) EXPECT_EQ(*want.zone, want.init) << want.path;
    EXPECT_EQ(p.samplingRate, 44100);
}

// A call with count 0 leaves every byte of the processor as it was.
template <class Effect>
void expectCountZeroChangesNothing(Effect& p) {
    const auto before = std::make_unique<Effect>(p);
    p.compute(0, nullptr, nullptr);
    EXPECT_EQ(std::memcmp(before.get(), &p, sizeof(Effect)), 0);
}

// Any split of the signals into blocks gives the output of one whole
// block; `make` returns a fresh processor in the same state each time.
template <class Make>
void expectSameOutputForAnyBlocks(Make make, const std::vector<Signal>& inputs) {
    auto whole = make();
    const Signal reference = runBlocks(*whole, inputs, {int(inputs[0].size())});
    for (const std::vector<int>& sizes : {std::vector<int>{1}, {64}, {7, 13, 1, 200}}) {
        SCOPED_TRACE(testing::Message() << "first block size " << sizes[0]);
        auto split = make();
        EXPECT_EQ(runBlocks(*split, inputs, sizes), reference);
    }
}

// Each sample's inputs are read before its output is written, so the
// output may be the very memory of input `overwritten`.
template <class Effect>
void expectOutputMayOverwriteInput(const Effect& p, std::vector<Signal> inputs, size_t overwritten) {
    auto apart = std::make_unique<Effect>(p), inPlace = std::make_unique<Effect>(p);
    const Signal expected = runBlocks(*apart, inputs, {int(inputs[0].size())});
    std::vector<float*> in;
    for (Signal& s : inputs) in.push_back(s.data());
    float* out = in[overwritten];
    inPlace->compute(int(inputs[0].size()), in.data(), &out);
    EXPECT_EQ(inputs[overwritten], expected);
}
