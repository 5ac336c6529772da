"""gl_crush~'s end-to-end cases (tests/e2e/e2e.py runs them)."""

from recipes import BLOCK, Case, Unit, f32, ramp


def together(x, n):
    """Its signal inputs where every effect runs side by side: periods of 4
    samples and steps of 0.1 on x."""
    return [4.0, 0.1, x]


def crush_hold():
    """Period 4, step 0.1, audio 0.05, 0.10 … 0.60 then silence: the audio is
    taken at the second sample of each period and cut down toward zero to a
    multiple of the step (0.5 / 0.1f lies just below 5)."""
    audio = [f32(k / 20) for k in range(1, 13)] + [0.0] * (BLOCK - 12)
    held = [0.0] + [0.1] * 4 + [0.3] * 4 + [0.4] * 4 + [0.0] * (BLOCK - 13)
    return Case("crush.hold", [Unit("gl_crush~", [4.0, 0.1, audio])], BLOCK,
                [(0, 0, "trig 1")], expect={0: [f32(v) for v in held]})


def crush_after_pass():
    """The sample-and-hold runs while passing through: the first crushed
    sample uses the value taken at sample 61. Audio t / 8, step 0.25."""
    on, n = BLOCK, 3 * BLOCK
    x = ramp(n, 0.0, 0.125)

    def crushed(t):
        taken = t - (t - 1) % 4       # the last t' <= t with t' % 4 == 1
        return 0.25 * ((taken - 1) // 2)
    expect = [x[t] if t < on else crushed(t) for t in range(n)]
    return Case("crush.after_pass", [Unit("gl_crush~", [4.0, 0.25, x])], n,
                [(on, 0, "trig 1")], expect={0: expect})


def cases():
    return [crush_hold(), crush_after_pass()]
