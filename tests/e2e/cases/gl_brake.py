"""gl_brake~'s end-to-end cases (tests/e2e/e2e.py runs them)."""

import struct
import subprocess

import recipes
from recipes import BLOCK, RATE, Case, Later, Unit, crossfade, ramp


def together(x, n):
    """Its signal input where every effect runs side by side."""
    return [x]


def brake_model(x, on, speed, rate=RATE):
    """The stop as the tests' reference transcription writes it out, run by
    the build's zarn_reference_brake; "trig" is 0 before sample `on` and 1
    from there."""
    done = subprocess.run([recipes.TOOLS["zarn_reference_brake"], str(rate), repr(speed), str(on)],
                          input=struct.pack(f"<{len(x)}f", *x), capture_output=True, check=True)
    return list(struct.unpack(f"<{len(x)}f", done.stdout))


def brake_stop():
    """A ramp braked from block 2 at speeds 0.5 and 3, and by an object
    created at 48000 Hz, which keeps that rate in a 44100 Hz host: the output
    is the interpolated read position of the slowing playback."""
    on, n = 2 * BLOCK, 64 * BLOCK
    x = ramp(n, 3.0, 0.75)
    units = [Unit("gl_brake~", [x]), Unit("gl_brake~", [x]), Unit("gl_brake~ 48000", [x])]
    return Case("brake.stop", units, n,
                [(0, 1, "speed 3")] + [(on, u, "trig 1") for u in range(3)],
                expect={0: brake_model(x, on, 0.5), 1: brake_model(x, on, 3.0),
                        2: brake_model(x, on, 0.5, 48000)})


def brake_bypass():
    """The one plug-in with a dry signal. While it brakes, "active 0" fades
    the braked signal into the dry one; inactive, it passes the input exactly
    and its state stands still; "active 1" fades the braking back in from
    where it stopped."""
    fade = 68 * BLOCK
    brake, off = BLOCK, 3 * BLOCK
    on = off + fade + 2 * BLOCK
    n = on + fade + 2 * BLOCK
    x = ramp(n, -17.25, 0.5)
    wet = brake_model(x[:off + fade] + x[on:], brake, 0.5)   # the processor skips off + fade … on
    before, after = wet[off:off + fade], wet[off + fade:]
    expect = (wet[:off] + crossfade(68, False, before, x[off:]) + x[off + fade:on]
              + crossfade(68, True, after, x[on:]) + after[fade:])
    return Case("brake.bypass", [Unit("gl_brake~", [x])], n,
                [(brake, 0, "trig 1"), (off, 0, "active 0"), (on, 0, "active 1")], expect={0: expect})


def brake_high_rates():
    """Pd at 192000 Hz, and an object created at 96000 Hz in it: at "speed"
    0.5 the read position runs past the end of the buffer before the stop is
    over. From there on the output holds slot 65534, written 65533 samples
    after "trig" went on."""
    on, n = BLOCK, 2048 * BLOCK
    x = ramp(n, 1.0)
    units = [Unit("gl_brake~", [x]), Unit("gl_brake~ 96000", [x])]
    expect = {0: brake_model(x, on, 0.5, 192000), 1: brake_model(x, on, 0.5, 96000)}
    for out in expect.values():
        assert out[-1] == x[on + 65533] and out[n // 2] != out[-1]
    return Case("brake.high_rates", units, n, [(on, u, "trig 1") for u in range(2)],
                expect=expect, rate=192000)


def cases():
    return [Later("brake.stop", ["gl_brake"], brake_stop), Later("brake.bypass", ["gl_brake"], brake_bypass),
            Later("brake.high_rates", ["gl_brake"], brake_high_rates)]
