// gl_chop~'s own cases for the runner (runner.cpp), with inputs chosen for
// its arithmetic.
#include "runner_cases.h"

using namespace runner;

namespace {

// Periods in samples.
float length12_5(long) { return 12.5f; }
float length10(long) { return 10.0f; }
// Just above the smallest normal float 2^-126: scaled down a little, these
// round up to 2^-126, which ARM flushes to zero and x86 keeps.
float aboveSmallestNormal(long i) {
    static const uint32_t v[] = {0x00800001, 0x80800001, 0x00800002, 0x3F800000};
    return fromBits(v[i % 4]);
}

}  // namespace

ZARN_RUNNER_CASES(gl_chop) {
    return {{"12.5-sample period, pw 0.5, gap-amt 1", {}, {chain(0, 64, 44100), {0, "trig", {f(1)}}}, 60,
             {length12_5, one}, false},
            {"pw and gap-amt changes",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(1)}}, {10, "pw", {f(0.1f)}}, {20, "pw", {f(0)}},
              {30, "pw", {f(1)}}, {40, "gap-amt", {f(0.25f)}}, {40, "pw", {f(0.37f)}},
              {50, "gap-amt", {f(0.33f)}}, {60, "gap-amt", {f(0)}}, {70, "/gl-chop/gap-amt", {f(-0.5f)}},
              {80, "pw", {f(1.7f)}}},
             100, {length10, noise}, false},
            {"trig off and on, sweeping periods",
             {},
             {chain(0, 64, 44100), {10, "trig", {f(1)}}, {30, "trig", {f(0)}}, {31, "trig", {f(1)}},
              {50, "pw", {f(0.61f)}}},
             120, {lengthSweep, tenths}, false},
            {"trig 2, -1, 0.5",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(2)}}, {20, "trig", {f(-1)}}, {40, "trig", {f(0.5f)}},
              {60, "trig", {f(1)}}},
             80, {periodShort, noise}, false},
            {"gap-amt 2^-23 on values just above the smallest normal",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(1)}}, {0, "gap-amt", {f(1.1920929e-07f)}}},
             20, {length10, aboveSmallestNormal}, false},
            {"gap-amt 1 on infinities: 0 * inf in the gaps",
             {},
             {chain(0, 64, 44100), {0, "trig", {f(1)}}, {0, "gap-amt", {f(1)}}},
             20, {length10, nonFinite}, false}};
}
