"""gl_switch~'s end-to-end cases (tests/e2e/e2e.py runs them)."""

from recipes import BLOCK, Bus, Case, Unit, from_bits, ramp


def together(x, n):
    """Its signal inputs where every effect runs side by side: x on input 0,
    a ramp from -3 on input 1, silence on the others."""
    return [x, ramp(n, -3.0), 0.0, 0.0, 0.0]


def switch_select():
    """Five ramps a thousand apart; "sel" changes at block boundaries and the
    output follows from the first sample of the next block."""
    sels = ["0", "1", "2", "3", "4", "2.999", "-1", "3.5", "100", "1.999", "-0.5", "2"]
    picked = [0, 1, 2, 3, 4, 2, 2, 3, 4, 1, 0, 2]
    n = BLOCK * len(sels)
    ins = [ramp(n, 1000.0 * (j + 1)) for j in range(5)]
    expect = [ins[picked[t // BLOCK]][t] for t in range(n)]
    return Case("switch.select", [Unit("gl_switch~", ins)], n,
                [(b * BLOCK, 0, "sel " + s) for b, s in enumerate(sels)], expect={0: expect})


def switch_specials():
    """"sel" 0 passes input 0 unchanged, whatever it holds: zeros of both
    signs, subnormals, the smallest normals, both edges of Pd's denormal
    guard, the largest float, infinities and NaNs."""
    specials = [0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x80800001,
                0x1F800000, 0x20000000, 0x3F800000, 0x5FFFFFFF, 0x60000000, 0xFF7FFFFF,
                0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000]
    x = [from_bits(b) for b in specials] + [1.0] * (BLOCK - len(specials))
    return Case("switch.specials", [Unit("gl_switch~", [x, 0.0, 0.0, 0.0, 0.0])], BLOCK, expect={0: x})


def switch_new_channels():
    """A multichannel object whose input 1 grows from 1 channel to 3 by
    dynamic patching, after "sel 1": each new channel starts with the
    controls as they are, and passes its channel of input 1 from the first
    block on, not input 0."""
    n, grow = 24 * BLOCK, 12 * BLOCK
    first = ramp(n, 1000.0)
    bus = [ramp(n, 2000.0 + 1000.0 * c) for c in range(3)]
    units = [Unit("gl_switch~", [first, Bus(bus, more_at=(grow, 1)), 0.0, 0.0, 0.0], channels=3)]
    expect = {(0, 0): first[:2 * BLOCK] + bus[0][2 * BLOCK:]}
    expect.update({(0, k): [None] * grow + bus[k][grow:] for k in (1, 2)})
    return Case("switch.multichannel.new_channels_get_the_controls", units, n, [(2 * BLOCK, 0, "sel 1")],
                expect=expect, multichannel=True)


def switch_multichannel_messages():
    """Messages to a 3-channel object: a control set reaches every channel;
    a read, the dump and "active" each answer once, not once per channel."""
    n = 4 * BLOCK
    buses = [Bus([ramp(n, 1000.0 * (j + 1) + 100.0 * c) for c in range(3)]) for j in range(5)]
    sent = [(0, 0, m) for m in ("sel 2", "sel", "bang", "active")]
    heard = ["p: /gl-switch/sel 2", "p: nentry /gl-switch/sel 2 0 0 4 1", "p: active 1"]
    return Case("switch.multichannel.messages_answer_once", [Unit("gl_switch~", buses, "p", channels=3)], n,
                sent, heard, {(0, k): buses[2].channels[k] for k in range(3)}, multichannel=True)


def cases():
    return [switch_select(), switch_specials(), switch_new_channels(), switch_multichannel_messages()]
