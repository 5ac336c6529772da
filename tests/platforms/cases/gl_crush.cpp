// gl_crush~'s own cases for the runner (runner.cpp), with inputs chosen for
// its arithmetic.
#include "runner_cases.h"

using namespace runner;

namespace {

// Hold periods in samples, and amplitude steps down to their floor and below.
float period4(long) { return 4.0f; }
float step01(long) { return 0.1f; }
float steps(long i) {
    static const float v[] = {0.1f, 0.0f, 5e-4f, 0.25f, 0.033f, 1e-3f, -2.0f, 0.0015f};
    return cycle(v, i, 250);
}
float audio005(long i) { return 0.05f * float(i % 12 + 1); }
// Steps 1 and 0.5, and values about 2^31 and 2^30: the quotient 2^31 is
// the first beyond the int32 range, which leaves the value as it is. Each
// value lasts one hold of period 4, and five of them meet every place
// among four holds quantised together.
float stepsOneAndHalf(long i) {
    static const float v[] = {1.0f, 0.5f};
    return cycle(v, i, 256);
}
float int32Edge(long i) {
    static const float v[] = {2147483648.0f, -2147483648.0f, 1073741824.0f, 2147483520.0f, -1073741824.0f};
    return cycle(v, i, 4);
}

}  // namespace

ZARN_RUNNER_CASES(gl_crush) {
    return {{"period 4, step 0.1", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 40,
             {period4, step01, audio005}, false},
            {"periods and steps at their floors",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(1)}}, {60, "trig", {f(0)}}, {70, "trig", {f(1)}}},
             120, {periodShort, steps, noise}, false},
            {"pass-through, then crush from the held value",
             {},
             {chain(0, 64, 44100), {20, "trig", {f(1)}}, {40, "trig", {f(-1)}}, {60, "trig", {f(0.5f)}}},
             80, {periodShort, steps, tenths}, false},
            {"small values", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 60, {periodShort, steps, tiny},
             false},
            {"quotients at the edge of the int32 range", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 16,
             {period4, stepsOneAndHalf, int32Edge}, false}};
}
