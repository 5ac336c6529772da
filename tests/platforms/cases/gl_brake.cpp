// gl_brake~'s own cases for the runner (runner.cpp), with inputs chosen for
// its arithmetic.
#include "runner_cases.h"

using namespace runner;

// Each case differs in speed, trig value or sample rate; the last runs at 96000 Hz with speed 0.6,
// where its name says the read position passes the buffer end.
ZARN_RUNNER_CASES(gl_brake) {
    // Each case ends with false and lists a chain, then messages of an index, a port symbol and
    // values; only speed and trig are set, and the fourth case sends trig 1, 0, 0.5, 2 and -1.
    return {{"a stop at 200 Hz", {f(200)}, {chain(0, 10, 44100), {1, "trig", {f(1)}}}, 60, {ramp}, false},
            {"a whole stop at speed 3",
             {},
             {chain(0, 64, 44100), {0, "speed", {f(3)}}, {2, "trig", {f(1)}}},
             300, {}, false},
            {"a whole stop at speed 0.5, then standing still",
             {},
             {chain(0, 256, 44100), {0, "trig", {f(1)}}},
             375, {tenths}, false},
            {"restarts, odd speeds, trig 0.5",
             {},
             {chain(0, 64, 44100), {0, "speed", {f(1.37f)}}, {0, "trig", {f(1)}}, {50, "trig", {f(0)}},
              {52, "trig", {f(1)}}, {60, "speed", {f(0.73f)}}, {100, "trig", {f(0.5f)}},
              {130, "trig", {f(1)}}, {150, "trig", {f(2)}}, {155, "trig", {f(-1)}}},
             170, {}, false},
            {"the read position passes the buffer end at 96000 Hz",
             {},
             {chain(0, 256, 96000), {0, "speed", {f(0.6f)}}, {0, "trig", {f(1)}}},
             470, {}, false}};
}
