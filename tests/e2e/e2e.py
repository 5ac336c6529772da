#!/usr/bin/env python3
"""End-to-end tests: the built plug-ins inside a real, headless Pd.

Each case is a patch recipe (objects, their signal inputs, timed messages),
the exact console lines Pd must print and the exact output samples. The
driver writes the patch and its float WAV inputs into a folder of its own,
runs Pd in batch mode (no audio device, as fast as it computes) and compares
the console line by line and the captured output bit for bit.

Timing: Pd runs 64-sample ticks and handles messages between them, so a
message sent at sample t (a multiple of 64) lands before the block that
starts at t. The inputs start playing and the outputs start recording with
block 0; Pd quits once `length` samples have run. A case in longer blocks
lives in a subpatch with [block~]; its messages are sent at multiples of
its block length.

The same cases run in every Pd host (tools/pd_hosts.py): the expected
samples are what the plug-in outputs on x86, and the comparison knows what
each host does to them on the way (Host below).

    e2e.py --list                      names and needed plug-ins, one case a line
    e2e.py --pd PD --plugins DIR --work DIR [--platform NAME] [--jobs N] CASE...
"""

import argparse
import dataclasses
import os
import re
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "tools"), os.path.join(HERE, "..", "platforms")]
import compare    # noqa: E402  the rules for how platforms may differ
import platforms  # noqa: E402

BLOCK = 64
RATE = 44100

LOAD_LINES = {
    "gl_repeat": "[zarn] gl_repeat~: 2 inputs, 1 outputs",
    "gl_switch": "[zarn] gl_switch~: 5 inputs, 1 outputs",
    "gl_brake": "[zarn] gl_brake~: 1 inputs, 1 outputs",
    "gl_rewind": "[zarn] gl_rewind~: 2 inputs, 1 outputs",
    "gl_chop": "[zarn] gl_chop~: 2 inputs, 1 outputs",
    "gl_crush": "[zarn] gl_crush~: 3 inputs, 1 outputs",
}
INPUTS = {"gl_repeat": 2, "gl_switch": 5, "gl_brake": 1, "gl_rewind": 2, "gl_chop": 2, "gl_crush": 3}


def f32(x):
    """x rounded to the nearest 32-bit float."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


# ------------------------------------------------------------------ cases

@dataclass
class Unit:
    text: str            # the object box, e.g. "gl_repeat~ left 48000"
    inputs: list = ()    # per signal inlet: a float (played by sig~) or a list of samples (a WAV)
    printer: str = None  # label of a [print] on the control outlet


@dataclass
class Case:
    name: str
    units: list
    length: int                               # samples to run, a multiple of 64
    messages: list = ()                       # (sample or "init", unit, text), in sending order
    stderr: list = ()                         # console lines after the load lines
    expect: dict = field(default_factory=dict)  # unit -> its output samples; None = not checked
    extra: object = None                      # extra(patch, unit ids) adds objects, returns console lines
    rate: int = RATE                          # Pd's sample rate
    block: int = BLOCK                        # other than 64: the case runs in a subpatch with [block~ block]
    same_as_block: int = None                 # expect every output as the same case gives in these blocks

    def effects(self):
        return list(dict.fromkeys(u.text.split()[0].rstrip("~") for u in self.units))


class Later:
    """A case whose signals take long to make: it is listed by name at once
    and made only when it runs."""

    def __init__(self, name, effects, make):
        self.name, self.make, self._effects = name, make, effects

    def effects(self):
        return self._effects


def ramp(n, start=0.0, step=1.0):
    return [f32(start + step * t) for t in range(n)]


def crossfade(blocks, fading_in, wet, dry=None):
    """One whole crossfade of `blocks` blocks, in 32-bit float steps. Each
    block starts the gain g at blocks left / blocks, and g falls by
    1 / blocks / 64 per sample: out = g × the state left + (1 − g) × the
    state entered, where inactive is the dry signal or, without one, silence."""
    d = f32(1.0 / blocks / BLOCK)
    out = []
    for remaining in range(blocks, 0, -1):
        g = f32(remaining / blocks)
        for _ in range(BLOCK):
            t = len(out)
            if dry is None:
                out.append(f32(f32(1.0 - g) * wet[t]) if fading_in else f32(g * wet[t]))
            else:
                left, entered = (dry[t], wet[t]) if fading_in else (wet[t], dry[t])
                out.append(f32(f32(g * left) + f32(f32(1.0 - g) * entered)))
            g = f32(g - d)
    return out


# --- frame: load, ports, messages, creation arguments, bypass

def load_case(effect):
    return Case(f"{effect[3:]}.load", [Unit(effect + "~")], BLOCK)


def ports_case(effect):
    """Inlet 0 and one signal inlet per input take a signal, one more does
    not exist; outlet 0 is the message outlet, outlet 1 the signal, outlet 2
    does not exist."""
    n = INPUTS[effect]

    def extra(p, ids):
        u = ids[0]
        src = p.obj("sig~ 1")
        for inlet in range(n + 2):
            p.connect(src, 0, u, inlet)
        printer, probe = p.obj("print ports"), p.obj("snapshot~")
        for outlet, sink in ((0, printer), (1, probe), (1, printer), (2, probe)):
            p.connect(u, outlet, sink, 0)
        return [f"case.pd {src} 0 {u} {n + 1} (sig~->{effect}~) connection failed",
                f"case.pd {u} 2 {probe} 0 ({effect}~->snapshot~) connection failed",
                "error: audio signal outlet connected to nonsignal inlet (ignored)"]
    return Case(f"{effect[3:]}.ports", [Unit(effect + "~")], BLOCK, extra=extra)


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


# --- repeat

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


# --- switch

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


# --- brake

REFERENCE_BRAKE = None  # --reference-brake: the program zarn_reference_brake


def brake_model(x, on, speed, rate=RATE):
    """The stop as tests/support/reference_effects.h writes it out, run by
    zarn_reference_brake; "trig" is 0 before sample `on` and 1 from there."""
    done = subprocess.run([REFERENCE_BRAKE, str(rate), repr(speed), str(on)],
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


# --- rewind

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


# --- chop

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


# --- crush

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


# --- values that the hosts compute or record differently (Host)

def switch_specials():
    """"sel" 0 passes input 0 unchanged, whatever it holds: zeros of both
    signs, subnormals, the smallest normals, both edges of Pd's denormal
    guard, the largest float, infinities and NaNs."""
    specials = [0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x80800001,
                0x1F800000, 0x20000000, 0x3F800000, 0x5FFFFFFF, 0x60000000, 0xFF7FFFFF,
                0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000]
    x = [from_bits(b) for b in specials] + [1.0] * (BLOCK - len(specials))
    return Case("switch.specials", [Unit("gl_switch~", [x, 0.0, 0.0, 0.0, 0.0])], BLOCK, expect={0: x})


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
        return from_bits(compare.X86_DEFAULT_NAN) if y != y else f32(y)
    gaps = [(2.0 ** -23, "1.1920929e-07"), (float("inf"), "1e39")]
    units = [Unit("gl_chop~", [12.5, tiny]), Unit("gl_chop~", [12.5, signs])]
    sent = [(0, u, m) for u in range(2) for m in ("pw 0", "gap-amt " + gaps[u][1], "trig 1")]
    return Case("chop.tiny_and_nan", units, BLOCK, sent,
                expect={u: [closed(x, gaps[u][0]) for x in units[u].inputs[1]] for u in range(2)})


# --- all six side by side

def all_six():
    """Each plug-in its own class with its own controls; all pass the ramp."""
    n = 2 * BLOCK
    x = ramp(n, 1.0)
    units = [Unit("gl_repeat~", [12.0, x], "repeat"), Unit("gl_switch~", [x, 0.0, 0.0, 0.0, 0.0], "switch"),
             Unit("gl_brake~", [x], "brake"), Unit("gl_rewind~", [100.0, x], "rewind"),
             Unit("gl_chop~", [12.5, x], "chop"), Unit("gl_crush~", [4.0, 0.1, x], "crush")]
    heard = ["repeat: checkbox /gl-repeat/trig 0 0 0 1 1", "switch: nentry /gl-switch/sel 0 0 0 4 1",
             "brake: vslider /gl-brake/speed 0.5 0.5 0.5 3 0.01", "brake: checkbox /gl-brake/trig 0 0 0 1 1",
             "rewind: checkbox /gl-rewind/trig 0 0 0 1 1",
             "chop: vslider /gl-chop/gap-amt 1 1 0 1 0.01", "chop: hslider /gl-chop/pw 0.5 0.5 0 1 0.1",
             "chop: checkbox /gl-chop/trig 0 0 0 1 1", "crush: checkbox /gl-crush/trig 0 0 0 1 1"]
    return Case("all_six", units, n, [(0, u, "bang") for u in range(6)], heard,
                {u: x for u in range(6)})


# --- blocks longer than a recording

def long_blocks(block):
    """All six in a subpatch with [block~ block], past the 65536 slots of
    the recordings: "trig" (the switch's "sel") off for a block, on for one,
    off, on. Splitting a run into blocks changes no output, so every output
    is the one the same case gives in 64-sample blocks."""
    n = 4 * block
    x = ramp(n, 0.5, 0.25)
    units = [Unit("gl_repeat~", [1000.0, x]), Unit("gl_switch~", [x, ramp(n, -3.0), 0.0, 0.0, 0.0]),
             Unit("gl_brake~", [x]), Unit("gl_rewind~", [3000.0, x]),
             Unit("gl_chop~", [12.5, x]), Unit("gl_crush~", [4.0, 0.1, x])]
    switches = [(block, "1"), (2 * block, "0"), (3 * block, "1")]
    messages = [(t, u, ("sel " if u == 1 else "trig ") + v) for t, v in switches for u in range(6)]
    return Case(f"long_blocks.{block}", units, n, messages, expect={u: None for u in range(6)},
                block=block, same_as_block=BLOCK)


CASES = ([load_case(e) for e in LOAD_LINES] + [ports_case(e) for e in LOAD_LINES] + [
    repeat_messages(), repeat_names_and_rates(), repeat_dsp_message(), repeat_fade(),
    repeat_loop(), repeat_length_change(), repeat_controls_before_dsp(),
    switch_select(), Later("brake.stop", ["gl_brake"], brake_stop),
    Later("brake.bypass", ["gl_brake"], brake_bypass), rewind_backwards(),
    chop_gate(), chop_after_pass(), crush_hold(), crush_after_pass(), all_six(),
    switch_specials(), chop_tiny_and_nan(),
    Later("brake.high_rates", ["gl_brake"], brake_high_rates)] +
    [Later(f"long_blocks.{b}", list(LOAD_LINES), lambda b=b: long_blocks(b)) for b in (131072, 262144)])



# ------------------------------------------------------------------ hosts

class Host:
    """The Pd the cases run in, by the platform (cmake/platforms.txt) whose
    plug-ins it loads: its CPU and its float size.

    The expected samples are the plug-in's outputs on x86 with 32-bit floats
    and flush-to-zero, as Debian builds Pd for every CPU. Two things lie
    between them and the file the driver reads:

    - The platform may compute differently, by the rules that the platform
      tests hold every build to (tests/platforms/compare.py): on ARM the
      tininess and NaN rules; with 64-bit floats a subnormal comes out as a
      zero, since Pd flushes it to zero when widening it (and reads a
      subnormal input as a zero, which the plug-in, under the same flush,
      takes for a zero anyway).
    - [tabwrite~] records the output. Pd with 32-bit floats on x86 and
      32-bit ARM zeroes every sample whose exponent's two top bits are equal
      (|x| < 2^-63, |x| >= 2^65, infinities, NaNs, -0); Pd with 64-bit
      floats, of the values a float can hold, zeros, infinities and NaNs.
      On arm64 nothing is zeroed, but the copy flushes a subnormal to a zero
      of its sign and quiets a signalling NaN.
    """

    def __init__(self, platform):
        self.platform = platform
        self.rules = compare.rules_for(platforms.read()[0], platform).values()

    def computed(self, b):
        """The outputs the plug-in may give here where x86 gives b: b, or what
        a rule lets it give instead (a zero of b's sign, or ARM's NaN)."""
        instead = (b & compare.SIGN, compare.ARM_DEFAULT_NAN)
        return {b} | {o for o in instead if any(rule(b, o) for rule in self.rules)}

    def recorded(self, b):
        """What [tabwrite~] stores, and the driver reads back, for the output b."""
        exponent, fraction = (b >> 23) & 0xFF, b & 0x7FFFFF
        if self.platform.float == 64:
            return 0 if exponent == 0xFF or (exponent == 0 and fraction == 0) else b
        if self.platform.cpu != "arm64":
            return 0 if (b & 0x60000000) in (0, 0x60000000) else b
        if exponent == 0:
            return b & compare.SIGN
        if exponent == 0xFF and fraction:
            return b | 0x400000
        return b

    def acceptable(self, want):
        """The samples read back from the recording of the x86 output want."""
        return {self.recorded(b) for b in self.computed(want)}


# ------------------------------------------------------------------ patch

class Patch:
    def __init__(self):
        self.boxes, self.links = [], []

    def _box(self, kind, text):
        self.boxes.append(f"#X {kind} 10 {10 + 20 * len(self.boxes)} {text};")
        return len(self.boxes) - 1

    def obj(self, text):
        return self._box("obj", text)

    def msg(self, text):
        return self._box("msg", text)

    def connect(self, a, outlet, b, inlet):
        self.links.append(f"#X connect {a} {outlet} {b} {inlet};")

    def text(self, block=BLOCK):
        """The patch; in blocks other than 64, all of it inside a subpatch
        with [block~ block]."""
        if block == BLOCK:
            return "\n".join(["#N canvas 0 0 800 600 12;"] + self.boxes + self.links) + "\n"
        inner = ["#N canvas 0 0 800 600 blocks 0;"] + self.boxes + [f"#X obj 400 10 block~ {block};"]
        return "\n".join(["#N canvas 0 0 800 600 12;"] + inner + self.links
                         + ["#X restore 10 10 pd blocks;"]) + "\n"


def sequence(p, source, messages, target_ids):
    """Sends the messages, in order, when `source` bangs."""
    order = p.obj("t" + " b" * len(messages))
    p.connect(source, 0, order, 0)
    for i, (unit, text) in enumerate(messages):
        box = p.msg(text)
        p.connect(order, len(messages) - 1 - i, box, 0)
        p.connect(box, 0, target_ids[unit], 0)


def build(case):
    """The patch, its input files ({name: samples}) and the console lines it
    must print."""
    p = Patch()
    ids = [p.obj(u.text) for u in case.units]
    lines = [LOAD_LINES[e] for e in case.effects()]
    if case.extra:
        lines += case.extra(p, ids)
    go = p.obj("r e2e-go")
    p.connect(p.obj("r e2e-sf"), 0, p.obj("soundfiler"), 0)
    files, reads, writes = {}, [], []
    for u, (unit, uid) in enumerate(zip(case.units, ids)):
        for inlet, source in enumerate(unit.inputs, start=1):
            if isinstance(source, float):
                player = p.obj(f"sig~ {source!r}")
            else:
                name = f"in{u}_{inlet}"
                files[name] = source
                p.obj(f"table {name} {len(source)}")
                reads.append(f"e2e-sf read -resize {name}.wav {name}")
                player = p.obj(f"tabplay~ {name}")
                p.connect(go, 0, player, 0)
            p.connect(player, 0, uid, inlet)
        if unit.printer:
            p.connect(uid, 0, p.obj(f"print {unit.printer}"), 0)
        if u in case.expect:
            p.obj(f"table out{u} {case.length}")
            recorder = p.obj(f"tabwrite~ out{u}")
            p.connect(go, 0, recorder, 0)
            p.connect(uid, 1, recorder, 0)
            writes.append(f"e2e-sf write -bytes 4 out{u}.wav out{u}")

    init = [(u, m) for t, u, m in case.messages if t == "init"]
    timed = {}
    for t, u, m in case.messages:
        if t != "init":
            timed.setdefault(t, []).append((u, m))
    start = reads + (["e2e-pre bang"] if init else []) + ["pd dsp 1", "e2e-go bang"]
    p.connect(p.obj("loadbang"), 0, p.msg("".join(r" \; " + m for m in start)), 0)
    if init:
        sequence(p, p.obj("r e2e-pre"), init, ids)
    for t, messages in sorted(timed.items()):
        delay = p.obj(f"delay {t} 1 samp")
        p.connect(go, 0, delay, 0)
        sequence(p, delay, messages, ids)
    stop = p.obj(f"delay {case.length} 1 samp")
    p.connect(go, 0, stop, 0)
    p.connect(stop, 0, p.msg("".join(r" \; " + m for m in writes + ["pd quit"])), 0)
    return p.text(case.block), files, lines + list(case.stderr)


# ------------------------------------------------------------------ files

def write_wav(path, samples):
    def chunk(tag, body):
        return tag + struct.pack("<I", len(body)) + body
    fmt = struct.pack("<HHIIHH", 3, 1, RATE, RATE * 4, 4, 32)  # IEEE float, mono
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", struct.pack(f"<{len(samples)}f", *samples))
    with open(path, "wb") as f:
        f.write(chunk(b"RIFF", body))


def read_wav(path):
    """The 32-bit float samples of a mono WAV file, as raw bit patterns."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            samples = struct.unpack(f"<{size // 4}I", body[:size // 4 * 4])
        pos += 8 + size + (size & 1)
    assert fmt and fmt[0] in (3, 0xFFFE) and fmt[1] == 1 and fmt[5] == 32, f"not mono float: {fmt}"
    return list(samples)


# ------------------------------------------------------------------ run

CAPTURE_PEAK = re.compile(r"out\d+\.wav: biggest amplitude = ")


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


def run_pd(case, pd, plugins, folder):
    """Runs the case's patch in `folder`; returns the failures of the run
    (exit code, console) and each captured output as raw bit patterns, or
    None where it left no file."""
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    patch, files, want_lines = build(case)
    with open(os.path.join(folder, "case.pd"), "w") as f:
        f.write(patch)
    for name, samples in files.items():
        write_wav(os.path.join(folder, name + ".wav"), samples)

    command = [pd, "-nogui", "-batch", "-noprefs", "-noaudio", "-nomidi", "-nrt", "-stderr",
               "-r", str(case.rate), "-path", plugins, "-open", "case.pd"]
    try:
        done = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return ["Pd did not quit within 60 s"], {}
    failures = []
    if done.returncode != 0:
        failures.append(f"Pd exited with {done.returncode}")
    # Pd notes the peak of every capture louder than 1; that line is ours.
    got_lines = [line for line in done.stderr.splitlines() if not CAPTURE_PEAK.match(line)]
    if got_lines != want_lines:
        failures.append("console differs\n  want:\n    " + "\n    ".join(want_lines)
                        + "\n  got:\n    " + "\n    ".join(got_lines))
    outputs = {}
    for u in case.expect:
        path = os.path.join(folder, f"out{u}.wav")
        outputs[u] = read_wav(path) if os.path.exists(path) else None
    return failures, outputs


def run(case, pd, plugins, work, host):
    """Runs one case; returns a list of failures (empty when it passed)."""
    if isinstance(case, Later):
        case = case.make()
    failures, outputs = run_pd(case, pd, plugins, os.path.join(work, case.name))
    wants = {u: want and [None if w is None else bits(w) for w in want] for u, want in case.expect.items()}
    if case.same_as_block:
        like = dataclasses.replace(case, block=case.same_as_block, same_as_block=None)
        like_failures, wants = run_pd(like, pd, plugins, os.path.join(work, f"{case.name}.in_{like.block}"))
        failures += [f"in blocks of {like.block}: {f}" for f in like_failures]
    for u, want in wants.items():
        got = outputs.get(u)
        if got is None or want is None:
            failures.append(f"no output file out{u}.wav")
            continue
        accepted = (lambda w: {w}) if case.same_as_block else host.acceptable
        wrong = [t for t, w in enumerate(want) if w is not None and (t >= len(got) or got[t] not in accepted(w))]
        if len(got) != case.length or len(want) != case.length:
            failures.append(f"unit {u}: {len(got)} samples, expected {len(want)} of {case.length}")
        for t in wrong[:8]:
            have = f"{from_bits(got[t])!r} ({got[t]:#010x})" if t < len(got) else None
            fine = " or ".join(f"{b:#010x}" for b in sorted(accepted(want[t])))
            failures.append(f"unit {u} sample {t}: got {have}, want {from_bits(want[t])!r}, recorded here as {fine}")
        if len(wrong) > 8:
            failures.append(f"unit {u}: {len(wrong)} samples differ")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--pd", default="pd")
    parser.add_argument("--plugins")
    parser.add_argument("--work")
    parser.add_argument("--platform", default=platforms.read()[0].name,
                        help="the row of cmake/platforms.txt whose plug-ins Pd loads")
    parser.add_argument("--jobs", type=int, default=1, help="cases run side by side")
    parser.add_argument("--reference-brake")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    if args.list:
        for case in CASES:
            print(case.name, *case.effects())
        return 0
    global REFERENCE_BRAKE
    REFERENCE_BRAKE = args.reference_brake
    by_name = {c.name: c for c in CASES}
    unknown = [n for n in args.cases if n not in by_name]
    if unknown or not args.plugins or not args.work:
        parser.error(f"need --plugins, --work and known cases (unknown: {unknown})")
    host, plugins, work = Host(platforms.by_name(args.platform)), os.path.abspath(args.plugins), os.path.abspath(args.work)
    pd = os.path.abspath(args.pd) if os.sep in args.pd else args.pd   # Pd runs in the case's folder
    with ThreadPoolExecutor(max(1, args.jobs)) as pool:
        results = pool.map(lambda name: run(by_name[name], pd, plugins, work, host), args.cases)
    failed = 0
    for name, failures in zip(args.cases, results):
        print(("FAIL " if failures else "ok   ") + name)
        for f in failures:
            print("  " + f)
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
