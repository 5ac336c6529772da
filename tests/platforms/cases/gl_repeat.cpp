// gl_repeat~'s own cases for the runner (runner.cpp), with inputs chosen for
// its arithmetic.
#include "runner_cases.h"

using namespace runner;

namespace {

// Loop lengths: 12, then 15 from sample 20; the whole buffer; at the clamps.
float length12then15(long i) { return i < 20 ? 12.0f : 15.0f; }
// With 256-sample blocks over 280 blocks the runner feeds 71680 samples, so the ramp goes 6144
// samples past one loop of the whole 65536.
float lengthFull(long) { return 65536.0f; }
float lengthEdges(long i) {
    // Each value is held 500 samples, so 120 blocks of 64 (7680 samples) play all ten once and the
    // first six again; sample 1250, for example, gives index 2, which is 10.7.
    static const float v[] = {9.99f, 10.0f, 10.7f, 65535.9f, 65536.5f, 70000.0f, kInf, -3.0f, -kInf, 12.0f};
    return cycle(v, i, 500);
}

}  // namespace

ZARN_RUNNER_CASES(gl_repeat) {
    // Events apply before their block, so with 64-sample blocks block 40 starts at sample 2560;
    // the last case sends trig values outside 0 to 1, NaN and infinity.
    return {{"loop of 12, then 15; trig on, off, on, 0.5",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(1)}}, {40, "trig", {f(0)}}, {45, "trig", {f(1)}},
              {80, "trig", {f(0.5f)}}, {90, "trig", {f(0)}}},
             100, {length12then15, ramp}, false},
            {"lengths sweeping with fractions, noise",
             {},
             {chain(0, 64, 44100), {2, "trig", {f(1)}}, {100, "trig", {f(0)}}, {101, "trig", {f(1)}}},
             200, {lengthSweep, noise}, false},
            {"lengths at the clamps", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 120,
             {lengthEdges, tenths}, false},
            {"past the end of the buffer", {}, {chain(0, 256, 44100), {0, "trig", {f(1)}}}, 280,
             {lengthFull, ramp}, false},
            {"trig beyond its range",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(2)}}, {20, "trig", {f(-1)}}, {40, "trig", {f(kNaN)}},
              {60, "trig", {f(1.5f)}}, {80, "trig", {f(kInf)}}},
             100, {lengthSweep, noise}, false}};
}
