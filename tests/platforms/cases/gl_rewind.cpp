// gl_rewind~'s own cases for the runner (runner.cpp), with inputs chosen for
// its arithmetic.
#include "runner_cases.h"

using namespace runner;

namespace {

// Rewind lengths: changing while rewinding, and shrinking.
float lengthRewind(long i) { return i < 3000 ? 100.0f : i < 5000 ? 130.7f : i < 6000 ? 50.0f : 99.9f; }
// Falls by 0.1 per sample from 1000 to 100.1 at sample 8999, then starts again at 1000; sample
// 5000, for example, gives 500.
float lengthShrinking(long i) { return 1000.0f - float(i % 9000) * 0.1f; }

}  // namespace

ZARN_RUNNER_CASES(gl_rewind) {
    // Trig at block 4 comes after 256 recorded samples, and the length changes at samples 3000,
    // 5000 and 6000; block 104 retriggers at sample 6656, under 99.9. In the second case
    // 256-sample blocks put the trig at sample 70400, past 65536.
    return {{"record 256, then rewind 100, 130.7, 50, 99.9",
             {},
             {chain(0, 64, 44100), {4, "trig", {f(1)}}, {100, "trig", {f(0)}}, {104, "trig", {f(1)}}},
             120, {lengthRewind, ramp}, false},
            {"the history wraps", {}, {chain(0, 256, 44100), {275, "trig", {f(1)}}}, 300,
             {lengthShrinking, noise}, false},
            {"lengths shrinking while rewinding", {}, {chain(0, 64, 44100), {10, "trig", {f(1)}}}, 150,
             {lengthShrinking, tenths}, false},
            {"trig 0.5, 2, -1, 1.5",
             {},
             {chain(0, 64, 44100), {5, "trig", {f(0.5f)}}, {20, "trig", {f(2)}}, {40, "trig", {f(-1)}},
              {60, "trig", {f(1.5f)}}, {80, "trig", {f(0)}}, {90, "trig", {f(1)}}},
             110, {lengthSweep, ramp}, false}};
}
