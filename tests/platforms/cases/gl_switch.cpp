// gl_switch~'s own cases for the runner (runner.cpp), with inputs chosen for
// its arithmetic.
#include "runner_cases.h"

using namespace runner;

ZARN_RUNNER_CASES(gl_switch) {
    // Each sel value gets its own 128-sample block, from block 1 to 22: fractions, negatives,
    // out-of-range values, infinities, NaN, -0 and values beyond a 32-bit int, then 1 again. The
    // empty input list gives the usual inputs.
    return {{"every kind of sel value",
             {},
             {chain(0, 128, 44100), {1, "sel", {f(1)}}, {2, "sel", {f(2)}}, {3, "sel", {f(3)}},
              {4, "sel", {f(4)}}, {5, "sel", {f(0.5f)}}, {6, "sel", {f(-0.5f)}}, {7, "sel", {f(1.999f)}},
              {8, "sel", {f(2.999f)}}, {9, "sel", {f(3.5f)}}, {10, "sel", {f(4.5f)}}, {11, "sel", {f(5)}},
              {12, "sel", {f(100)}}, {13, "sel", {f(-1)}}, {14, "sel", {f(-1.5f)}}, {15, "sel", {f(-100)}},
              {16, "sel", {f(kInf)}}, {17, "sel", {f(-kInf)}}, {18, "sel", {f(kNaN)}},
              {19, "sel", {f(-0.0f)}}, {20, "sel", {f(3e9f)}}, {21, "sel", {f(-3e9f)}}, {22, "sel", {f(1)}}},
             30, {}, false}};
}
