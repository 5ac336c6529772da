"""gl_brake~'s end-to-end cases (tests/e2e/e2e.py runs them)."""

from recipes import BLOCK, RATE, Case, Later, Unit, crossfade, f32, ramp


def together(x, n):
    """Its signal input where every effect runs side by side."""
    return [x]


def brake_model(x, on, speed, rate=RATE):
    """The stop as plain double arithmetic, rounding to 32 bits where a value
    is stored; "trig" is 0 before sample `on` and 1 from there."""
    K = f32(1.0 / rate) * f32(speed)
    buf = [0.0] * 65536
    ramp_prev = pos_prev = count_prev = 0.0
    out = []
    for t, v in enumerate(x):
        T = 1.0 if t >= on else 0.0
        R = (1.0 if ramp_prev > 1 else ramp_prev) * T + K
        P = ((1.0 - R) + pos_prev) * T
        V = (65535.0 if count_prev > 65535 else count_prev) * T + 1.0
        ramp_prev, pos_prev, count_prev = f32(R), f32(P), f32(V)
        buf[int(V - 1.0)] = v
        if T and pos_prev >= 65535:
            out.append(buf[65534])  # past the end: the newest sample that stays recorded
        elif T:
            i0, p = int(P), pos_prev
            i1 = int(1.0 + p)
            out.append(f32(buf[i1] * (p - i0) + buf[i0] * ((i0 + 1) - p)))
        else:
            out.append(v)
    return out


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
    return [brake_stop(), brake_bypass(), Later("brake.high_rates", ["gl_brake"], brake_high_rates)]
