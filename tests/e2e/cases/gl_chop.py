"""gl_chop~'s end-to-end cases (tests/e2e/e2e.py runs them)."""

from recipes import BLOCK, X86_DEFAULT_NAN, Case, Unit, f32, from_bits, ramp


def together(x, n):
    """Its signal inputs where every effect runs side by side: periods of
    12.5 samples of x."""
    return [12.5, x]


def chop_gate():
    """Length 12.5, "pw" 0.5: open for 7 samples (k < 6.25), closed for 5,
    silenced by "gap-amt" 1. "gap_amt" is not a path (the label mangles to
    gap-amt) and must set nothing."""
    n = 3 * BLOCK
    x = ramp(n, 1.0)
    expect = [x[t] if t % 12 < 7 else 0.0 for t in range(n)]
    sent = ["gap_amt 0.3", "pw 0.5", "gl-chop/gap-amt 1", "trig 1"]
    return Case("chop.gate", [Unit("gl_chop~", [12.5, x])], n,
                [(0, 0, m) for m in sent], expect={0: expect})


def chop_after_pass():
    """After a pass-through block the gate starts at k = 1. "pw" 0.1 is a
    little above 0.1 as a float, so 10 × pw > 1 opens k = 0 and k = 1;
    "gap-amt" 0.25 leaves three quarters of the closed samples."""
    on, n = BLOCK, 3 * BLOCK
    x = ramp(n, 1.0)
    expect = [x[t] if t < on or (t - on + 1) % 10 <= 1 else f32(x[t] * 0.75) for t in range(n)]
    return Case("chop.after_pass", [Unit("gl_chop~", [10.0, x])], n,
                [(0, 0, "pw 0.1"), (0, 0, "gap-amt 0.25"), (on, 0, "trig 1")], expect={0: expect})


def chop_tiny_and_nan():
    """"pw" 0 closes every sample: the audio times 1 - "gap-amt", formed in
    double precision and rounded to a float once. With "gap-amt" 2^-23, the
    audio ±(2^-126 + 2^-149) gives ±2^-126 (1 - 2^-46), which x86 rounds up
    to ±2^-126 and ARM flushes to ±0. With "gap-amt" 1e39, infinite as a
    float, ±1 gives ∓inf and 0 gives a NaN made from two numbers."""
    tiny = [from_bits(0x00800001), from_bits(0x80800001)] * (BLOCK // 2)
    signs = [0.0, 1.0, -1.0, 0.5] * (BLOCK // 4)

    def closed(x, gap):
        y = x * (1.0 - gap)
        return from_bits(X86_DEFAULT_NAN) if y != y else f32(y)
    gaps = [(2.0 ** -23, "1.1920929e-07"), (float("inf"), "1e39")]
    units = [Unit("gl_chop~", [12.5, tiny]), Unit("gl_chop~", [12.5, signs])]
    sent = [(0, u, m) for u in range(2) for m in ("pw 0", "gap-amt " + gaps[u][1], "trig 1")]
    return Case("chop.tiny_and_nan", units, BLOCK, sent,
                expect={u: [closed(x, gaps[u][0]) for x in units[u].inputs[1]] for u in range(2)})


def cases():
    return [chop_gate(), chop_after_pass(), chop_tiny_and_nan()]
