"""gl_rewind~'s end-to-end cases (tests/e2e/e2e.py runs them)."""

from recipes import BLOCK, Case, Unit, ramp


def together(x, n):
    """Its signal inputs where every effect runs side by side: rewinds over
    3000 samples of x."""
    return [3000.0, x]


def rewind_backwards():
    """Record 0 … 255, then rewind over 100 samples: step r plays the slot r
    behind the frozen write position, step 1 the live input. Back to "trig
    0", recording resumes after the frozen slot; a second rewind plays those
    samples, then the older ones, among them the first rewind's live slot."""
    on1, off, on2, n = 4 * BLOCK, 8 * BLOCK, 9 * BLOCK, 11 * BLOCK
    x = ramp(n)
    frozen1 = on1                    # samples recorded before the first rewind
    frozen2 = frozen1 + on2 - off    # and before the second

    def recorded(slot):
        if slot > frozen1:
            return off + slot - frozen1 - 1   # recorded between the rewinds
        if slot == frozen1 - 1:
            return off - 1                    # the first rewind's live input, last written
        return slot - 1                       # recorded first (slot 0 stays empty)

    def rewound(t, start, frozen):
        r = (t - start) % 100 + 1
        return t if r == 1 else recorded(frozen - r)

    expect = [float(rewound(t, on1, frozen1) if on1 <= t < off else
                    rewound(t, on2, frozen2) if t >= on2 else t) for t in range(n)]
    assert expect[on1:on1 + 3] == [256, 253, 252] and expect[on1 + 99:on1 + 102] == [155, 356, 253]
    return Case("rewind.backwards", [Unit("gl_rewind~", [100.0, x])], n,
                [(on1, 0, "trig 1"), (off, 0, "trig 0"), (on2, 0, "trig 1")], expect={0: expect})


def cases():
    return [rewind_backwards()]
