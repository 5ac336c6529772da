// Checks the controls a processor declares: paths, kinds, ranges, zones,
// and that init gives every zone its registered initial value.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dsp.h"
#include "registry.h"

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
