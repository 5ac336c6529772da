"""gl_repeat~'s end-to-end cases (tests/e2e/e2e.py runs them). The frame's
own behaviour that a patch sees (messages, creation arguments, the rate,
the bypass crossfade) is checked through this effect."""

from recipes import BLOCK, Case, Unit, crossfade, ramp


def together(x, n):
    """Its signal inputs where every effect runs side by side: loops of
    1000 samples of x."""
    return [1000.0, x]


def repeat_messages():
    """Controls are read and set by their path or a trailing part of it that
    starts after a "/"; bad arguments are reported, unknown selectors and
    bad "active" messages ignored; values are stored unclamped."""
    sent = ["bang", "trig", "trig 1", "gl-repeat/trig", "/gl-repeat/trig 0", "trig",
            "/trig 1", "rig 1", "Trig 1", "repeat/trig 1", "trig",
            "trig foo", "trig 1 2", "trig", "trig 0.5", "bang",
            "active", "active 0.9", "active", "active -1", "active",
            "active foo", "active 1 2", "speed 3", "active"]
    bad = "error: [zarn] gl_repeat~: bad control argument: trig"
    heard = ["p: checkbox /gl-repeat/trig 0 0 0 1 1", "p: /gl-repeat/trig 0",
             "p: /gl-repeat/trig 1", "p: /gl-repeat/trig 0", "p: /gl-repeat/trig 0",
             bad, bad, "p: /gl-repeat/trig 0", "p: checkbox /gl-repeat/trig 0.5 0 0 1 1",
             "p: active 1", "p: active 0", "p: active -1", "p: active -1"]
    return Case("repeat.messages", [Unit("gl_repeat~", printer="p")], BLOCK,
                [(0, 0, m) for m in sent], heard)


def repeat_names_and_rates():
    """The last symbol names the instance, the last float is the rate: 48000
    gives 75-block crossfades, 22050.9 gives 34, though the host runs 44100."""
    n = BLOCK * 80
    one = [1.0] * n
    units = [Unit("gl_repeat~ left 48000", [12.0, 1.0], "a"),
             Unit("gl_repeat~ left 22050.9 right", [12.0, 1.0], "b")]
    sent = [(0, 0, "bang"), (0, 0, "left/gl-repeat/trig"), (0, 0, "gl-repeat/trig"),
            (0, 0, "/gl-repeat/trig"), (0, 0, "trig foo"),
            (0, 1, "bang"), (0, 1, "trig foo"),
            (BLOCK, 0, "active 0"), (BLOCK, 1, "active 0")]
    heard = ["a: checkbox /left/gl-repeat/trig 0 0 0 1 1", "a: /left/gl-repeat/trig 0",
             "a: /left/gl-repeat/trig 0", "error: [zarn] gl_repeat~ left: bad control argument: trig",
             "b: checkbox /right/gl-repeat/trig 0 0 0 1 1",
             "error: [zarn] gl_repeat~ right: bad control argument: trig"]

    def faded(blocks):
        out = one[:BLOCK] + crossfade(blocks, False, one)
        return out + [0.0] * (n - len(out))
    return Case("repeat.names_and_rates", units, n, sent, heard, {0: faded(75), 1: faded(34)})


def repeat_dsp_message():
    """"dsp" is Pd's own: a patch that sends it gets Pd's complaint, and the
    object goes on working."""
    x = ramp(BLOCK * 2)
    return Case("repeat.dsp_message", [Unit("gl_repeat~", [12.0, x], "p")], len(x),
                [(0, 0, "dsp 1"), (0, 0, "bang")],
                ["error: bad arguments for message 'dsp' to object 'gl_repeat~'",
                 "p: checkbox /gl-repeat/trig 0 0 0 1 1"], {0: x})


def repeat_fade():
    """"active 0" fades the loop (2 inputs, 1 output: no dry signal) to
    silence over 68 blocks, where the processor stops; "active 1" fades it
    back in from silence."""
    fade = 68 * BLOCK
    off, on = 2 * BLOCK, 2 * BLOCK + fade + 2 * BLOCK
    n = on + fade + 2 * BLOCK
    x = ramp(n, 0.5, 0.25)
    expect = (x[:off] + crossfade(68, False, x[off:]) + [0.0] * (on - off - fade)
              + crossfade(68, True, x[on:]) + x[on + fade:])
    return Case("repeat.fade", [Unit("gl_repeat~", [12.0, x])], n,
                [(off, 0, "active 0"), (on, 0, "active 1")], expect={0: expect})


def repeat_loop():
    """A ramp makes every slot visible: looping from block 2 repeats its
    first 12 samples; "trig 0" gives the input back from the next block."""
    on, off, n = 2 * BLOCK, 5 * BLOCK, 7 * BLOCK
    x = ramp(n)
    expect = [x[t] if not on <= t < off else x[on + (t - on) % 12] for t in range(n)]
    return Case("repeat.loop", [Unit("gl_repeat~", [12.0, x])], n,
                [(on, 0, "trig 1"), (off, 0, "trig 0")], expect={0: expect})


def repeat_length_change():
    """Length 12 for 20 samples, then 15: the new length is taken when slot
    1 plays (after two passes), and the loop jumps to slot 26 mod 15 = 11."""
    on, n = BLOCK, 4 * BLOCK
    x = ramp(n)
    length = [12.0 if t < on + 20 else 15.0 for t in range(n)]
    slots = list(range(12)) * 2 + [0, 1] + [k % 15 for k in range(26, n - on)]
    assert slots[24:33] == [0, 1, 11, 12, 13, 14, 0, 1, 2]
    return Case("repeat.length_change", [Unit("gl_repeat~", [length, x])], n,
                [(on, 0, "trig 1")], expect={0: x[:on] + [x[on + s] for s in slots]})


def repeat_controls_before_dsp():
    """Set before audio starts, "trig" survives the re-initialisation at
    the host's rate: the loop starts with block 0."""
    n = 2 * BLOCK
    x = ramp(n)
    return Case("repeat.controls_before_dsp", [Unit("gl_repeat~", [12.0, x])], n,
                [("init", 0, "trig 1")], expect={0: [x[t % 12] for t in range(n)]})


def cases():
    return [repeat_messages(), repeat_names_and_rates(), repeat_dsp_message(), repeat_fade(),
            repeat_loop(), repeat_length_change(), repeat_controls_before_dsp()]
