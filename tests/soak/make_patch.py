#!/usr/bin/env python3
"""Writes the soak patch: many instances ("voices") of every built plug-in
in one Pd patch, each hit every block by random messages and random
signals, and a subpatch whose plug-ins are deleted and created again by
dynamic patching, thousands of times over a long run.

Each voice is an abstraction soak_<effect>_<mode>.pd with its own block
length (arguments: voice number, which also seeds its random draws; block
length; the plug-in's creation arguments). A moderate voice gets control
values inside the sliders' ranges and finite signals only, counts every
output sample that is not finite and reports its number on
"soak-nonfinite". A wild voice gets anything: values of every kind from the
table soak-specials (NaN, infinities, +-1e30, +-2^40 ...), wrong argument
lists, unknown selectors, NaN and infinite signals.

The main patch counts blocks of 64 samples. At the end it prints
"soak: blocks B", "soak: cycles C" and "soak: nonfinite N", then the
companion patch soak_close.pd deletes every object of the soak patch
(closing it from outside, after a delay, so that no object is deleted while
it runs) and quits Pd.

The plug-ins, their signal inputs and controls come from the build's
description of the effects. Prints the Pd class of every plug-in it uses.

    make_patch.py DESCRIPTION FOLDER [--effects NAME ...] [--seconds S] [--cycles C] [--rate R] [--multichannel]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "describe"))
import description  # noqa: E402

# How a voice sets each kind of control inside its range.
SETTING = {"checkbox": "check", "toggle": "check", "nentry": "entry", "vslider": "slider", "hslider": "slider"}


def controls(effect):
    """The controls a voice sets: (control, how it is set)."""
    unknown = [c.kind for c in effect.controls if c.kind not in SETTING]
    if unknown:
        sys.exit(f"{effect.class_name}: the soak cannot set controls of kind {unknown}")
    return [(c, SETTING[c.kind]) for c in effect.controls]


# Values for wild voices. A patch file cannot spell the infinities and NaN,
# so [expr] computes those at load time.
SPECIALS = ["0", "-0", "1", "-1", "0.5", "2", "3", "4", "1e+30", "-1e+30", "1.09951e+12",
            "-1.09951e+12", "65536", "65535.9", "9.99", "100", "1e-40", "-1e-40",
            "3.40282e+38", "2.14748e+09", "-2.14748e+09", "1.67772e+07"]
COMPUTED = ["1e+38*10", "-1e+38*10", "(1e+38*10)-(1e+38*10)"]
SPECIAL_COUNT = len(SPECIALS) + len(COMPUTED)

# Messages that are wrong in one way or another, besides those made from
# the controls (bad_messages).
BAD = ["active foo", "active 1 2", "nonsense 3", "bang 1 2", "list 1 2 3", "5", "symbol foo",
       "set 1", "active"]


def bad_messages(effects):
    """BAD, and for every control of every plug-in: bad arguments, near
    misses of its selector, its path with a value out of range (or sent to
    a plug-in it does not belong to), its label as declared."""
    bad = list(BAD)
    for e in effects:
        for c in e.controls:
            s = c.selector
            bad += [f"{s} foo", f"{s} 1 2", f"/{s} 1", f"{s.capitalize()} 1", s,
                    f"{c.path} {c.max + 4:g}", f"{c.path[1:]} {c.min:g}", f"{s.replace('-', '_')} 0.5"]
    return list(dict.fromkeys(bad))


def good_messages(effects):
    """Every control of every plug-in at the ends of its range."""
    return list(dict.fromkeys(f"{c.selector} {v:g}" for e in effects for c in e.controls for v in (c.min, c.max)))


# The voices of each effect: (mode, block length, creation arguments). The
# last float argument is a rate, the last symbol an instance name; 0 and
# negative rates mean the host's.
VOICES = [("moderate", 64, "0 0"), ("moderate", 16, "48000 right"),
          ("moderate", 256, "-5 left"), ("moderate", 64, "22050 my"),
          ("wild", 64, "0 0"), ("wild", 8, "96000 w")]


class Canvas:
    """One Pd canvas: objects numbered in the order of creation, and wires."""

    def __init__(self):
        self.lines = []
        self.wires = []

    def add(self, kind, text):
        n = len(self.lines)
        text = text.replace("$", "\\$")  # as Pd saves a dollar sign
        self.lines.append(f"#X {kind} {10 + n % 10 * 110} {10 + n // 10 * 30} {text};")
        return n

    def obj(self, text):
        return self.add("obj", text)

    def msg(self, text):
        return self.add("msg", text)

    def subpatch(self, name):
        n = len(self.lines)
        self.lines.append(f"#N canvas 0 0 450 300 {name} 0;\n#X restore 10 {10 + n // 10 * 30} pd {name};")
        return n

    def connect(self, a, outlet, b, inlet=0):
        self.wires.append(f"#X connect {a} {outlet} {b} {inlet};")

    def text(self):
        return "\n".join(["#N canvas 0 0 1200 800 12;"] + self.lines + self.wires) + "\n"


def sends(*messages):
    """A message box text that sends each message to its receiver."""
    return "".join(r" \; " + m for m in messages)


class Voice:
    def __init__(self, effect, wild, bad):
        self.effect = effect
        self.inputs = [i["kind"] for i in effect.inputs]
        self.controls = controls(effect)
        self.wild = wild
        self.bad = bad
        self.c = Canvas()
        self.randoms = []
        c = self.c
        c.obj("block~ $2")
        # Fired right to left after every block: new signal values, two
        # messages, the check of the block's output.
        self.tick = c.obj("t b b b b")
        c.connect(c.obj("bang~"), 0, self.tick)
        self.plugin = c.obj(f"{effect.class_name} $3 $4")
        self.signals(self.tick, 3)
        for outlet in (2, 1):
            c.connect(self.tick, outlet, self.repertoire())
        if not wild:
            self.finiteness(self.tick, 0)
        # Each [random] its own seed, from the voice number.
        voice = c.obj("f $1")
        c.connect(c.obj("loadbang"), 0, voice)
        for i, r in enumerate(self.randoms):
            offset = c.obj(f"expr $f1*1000+{i}")
            c.connect(voice, 0, offset)
            seed = c.msg("seed $1")
            c.connect(offset, 0, seed)
            c.connect(seed, 0, r)

    def random(self, n):
        r = self.c.obj(f"random {n}")
        self.randoms.append(r)
        return r

    def draw(self, lo, hi):
        """[random] and its output scaled to lo..hi: (what to bang, output)."""
        r = self.random(10001)
        value = self.c.obj(f"expr $f1/10000*({hi}-({lo}))+({lo})")
        self.c.connect(r, 0, value)
        return r, value

    def special(self):
        """[random] and a value of soak-specials: (what to bang, output)."""
        r = self.random(SPECIAL_COUNT)
        value = self.c.obj("tabread soak-specials")
        self.c.connect(r, 0, value)
        return r, value

    def signals(self, tick, outlet):
        """Lengths and steps from [sig~], new every block; audio from noise.
        A wild voice draws specials for all of them and scales its noise by
        one."""
        c = self.c
        update = c.obj("t " + " ".join("b" for _ in self.inputs))
        c.connect(tick, outlet, update)
        noise = c.obj("noise~")
        if self.wild:  # the main inlet is a signal inlet whose samples are never read
            c.connect(noise, 0, self.plugin, 0)
        for k, kind in enumerate(self.inputs):
            if kind == "audio" and not self.wild:
                c.connect(noise, 0, self.plugin, 1 + k)
                continue
            if kind == "audio":
                source, inlet = c.obj("*~ 1"), 1
                c.connect(noise, 0, source)
            else:
                source, inlet = c.obj("sig~"), 0
            c.connect(source, 0, self.plugin, 1 + k)
            lo, hi = (-100, 70000) if kind == "length" else (-0.1, 1)
            start, value = self.special() if self.wild else self.draw(lo, hi)
            c.connect(update, k, start)
            c.connect(value, 0, source, inlet)

    def repertoire(self):
        """A [random] whose every value sends one kind of message to the
        plug-in; returns it, to be banged once per message."""
        c = self.c
        kinds = []  # (what to bang, message box)
        for control, kind in self.controls:
            for name in (control.selector, control.path):
                kinds.append(self.setting(name, kind, control.min, control.max))
            if self.wild:
                start, value = self.special()
                box = c.msg(f"{control.selector} $1")
                c.connect(value, 0, box)
                kinds.append((start, box))
        fixed = ["active 0", "active 1", "bang", "active"] + [c.selector for c, _ in self.controls]
        for text in fixed + (self.bad if self.wild else []):
            box = c.msg(text)
            kinds.append((box, box))
        r = self.random(len(kinds))
        pick = c.obj("sel " + " ".join(str(i) for i in range(len(kinds))))
        c.connect(r, 0, pick)
        for i, (start, box) in enumerate(kinds):
            c.connect(pick, i, start)
            c.connect(box, 0, self.plugin)
        return r

    def setting(self, selector, kind, lo, hi):
        """A message setting a control inside its range: a check button to
        0 or 1 twice as often as to a value between; a number entry to a
        whole number; a slider anywhere."""
        c = self.c
        box = c.msg(f"{selector} $1")
        if kind == "check":
            r = self.random(3)
            pick = c.obj("sel 2")
            c.connect(r, 0, pick)
            c.connect(pick, 1, box)
            start, value = self.draw(0, 1)
            c.connect(pick, 0, start)
        elif kind == "entry":
            r = self.random(int(hi - lo) + 1)
            value = c.obj(f"+ {lo:g}")
            c.connect(r, 0, value)
        else:
            r, value = self.draw(lo, hi)
        c.connect(value, 0, box)
        return r, box

    def finiteness(self, tick, outlet):
        """Sums the output samples that are not finite; once the sum is
        nonzero, sends the voice number to soak-nonfinite, once."""
        c = self.c
        flag = c.obj(r"expr~ if(abs($v1) < 1e+30 \, 0 \, 1)")
        c.connect(self.plugin, 1, flag)
        total = c.obj("rpole~ 1")
        c.connect(flag, 0, total)
        snap = c.obj("snapshot~")
        c.connect(total, 0, snap)
        c.connect(tick, outlet, snap)
        bad = c.obj("sel 0")
        c.connect(snap, 0, bad)
        seen = c.obj("t b")
        c.connect(bad, 1, seen)
        voice = c.obj("f $1")
        c.connect(seen, 0, voice)
        once = c.obj("change")
        c.connect(voice, 0, once)
        c.connect(once, 0, c.obj("s soak-nonfinite"))


class Counter:
    """[f] and [+ 1]: counts bangs; `report` bangs out "soak: <label> N"."""

    def __init__(self, c, label):
        self.count = c.obj("f")
        step = c.obj("+ 1")
        c.connect(self.count, 0, step)
        c.connect(step, 0, self.count, 1)
        self.value = step
        held = c.obj("f")
        c.connect(step, 0, held, 1)
        self.report = held
        box = c.msg(f"{label} $1")
        c.connect(held, 0, box)
        c.connect(box, 0, c.obj("print soak"))


# With --multichannel (a Pd from 0.54 on), the channels of the bus that
# feeds the audio inputs of the dynamic plug-ins, one count per script: each
# create/delete cycle builds them on another channel count while DSP runs.
BUS_CHANNELS = [3, 1, 8, 64]


def dynamic_scripts(effects, multichannel=False):
    """Messages to pd-dyn that clear it and create one of each plug-in,
    fed by a receiver, noise (on a [snake~ in N] bus, if multichannel) and
    a mono length; one script per set of creation arguments."""
    scripts = []
    for s, args in enumerate(["", "48000 d", "-5 0.5 x", "d 44100"]):
        lines = ["pd-dyn clear", "pd-dyn obj 10 10 r soak-dyn", "pd-dyn obj 10 40 noise~",
                 "pd-dyn obj 10 70 sig~ 300"]
        audio = 1  # the noise, or the bus made of it
        if multichannel:
            channels = BUS_CHANNELS[s % len(BUS_CHANNELS)]
            audio = 3
            lines.append(f"pd-dyn obj 10 90 snake~ in {channels}")
            lines += [f"pd-dyn connect 1 0 {audio} {k}" for k in range(channels)]
        for i, effect in enumerate(effects):
            n = (4 if multichannel else 3) + i  # after the bus, if there is one
            inputs = len(effect.inputs)
            lines.append(f"pd-dyn obj {10 + 100 * i} 120 {effect.class_name} {args}".rstrip())
            lines.append(f"pd-dyn connect 0 0 {n} 0")
            lines.append(f"pd-dyn connect {audio} 0 {n} {inputs}")
            if inputs > 1:
                lines.append(f"pd-dyn connect 2 0 {n} 1")
        scripts.append(sends(*lines))
    return scripts


def main_patch(effects, blocks, cycles, multichannel=False):
    c = Canvas()
    c.obj(f"table soak-specials {SPECIAL_COUNT}")
    # Load: the specials first, then the audio on.
    load = c.obj("t b b")
    c.connect(c.obj("loadbang"), 0, load)
    c.connect(load, 0, c.msg(sends("pd dsp 1")))
    fill = c.msg(sends("soak-specials 0 " + " ".join(SPECIALS)))
    c.connect(load, 1, fill)
    for i, formula in enumerate(COMPUTED):
        value = c.obj(f"expr {formula}")
        c.connect(load, 1, value)
        c.connect(value, 0, c.obj(f"tabwrite soak-specials {len(SPECIALS) + i}"))

    number = 0
    for effect in effects:
        for mode, block, args in VOICES:
            number += 1
            c.obj(f"soak_{effect.name}_{mode} {number} {block} {args}")

    blocks_done = Counter(c, "blocks")
    c.connect(c.obj("bang~"), 0, blocks_done.count)
    nonfinite = Counter(c, "nonfinite")
    seen = c.obj("t b f")
    c.connect(c.obj("r soak-nonfinite"), 0, seen)
    c.connect(seen, 1, c.obj("print soak-nonfinite-voice"))
    c.connect(seen, 0, nonfinite.count)

    # A create/delete cycle every few blocks, until `cycles` have run.
    c.subpatch("dyn")
    c.obj("r soak-dyn")  # a receiver even while pd-dyn is empty
    every = max(1, blocks // (cycles + 2))
    due = c.obj(f"mod {every}")
    c.connect(blocks_done.value, 0, due)
    start = c.obj("sel 0")
    c.connect(due, 0, start)
    cycles_done = Counter(c, "cycles")
    so_far = c.obj("f")
    c.connect(cycles_done.value, 0, so_far, 1)
    c.connect(start, 0, so_far)
    more = c.obj(f"moses {cycles}")
    c.connect(so_far, 0, more)
    cycle = c.obj("t b b")
    c.connect(more, 0, cycle)
    c.connect(cycle, 0, cycles_done.count)
    scripts = dynamic_scripts(effects, multichannel)
    pick_args = c.obj(f"random {len(scripts)}")
    c.connect(cycle, 1, pick_args)
    by_args = c.obj("sel " + " ".join(str(i) for i in range(len(scripts))))
    c.connect(pick_args, 0, by_args)
    for i, script in enumerate(scripts):
        c.connect(by_args, i, c.msg(script))
    # Every block, one message to the dynamic plug-ins, good or bad.
    texts = ["active 0", "active 1", "bang"] + good_messages(effects) + bad_messages(effects)
    pick = c.obj(f"random {len(texts)}")
    c.connect(blocks_done.value, 0, c.obj("t b"))
    c.connect(len(c.lines) - 1, 0, pick)
    by_text = c.obj("sel " + " ".join(str(i) for i in range(len(texts))))
    c.connect(pick, 0, by_text)
    to_dyn = c.obj("s soak-dyn")
    for i, text in enumerate(texts):
        box = c.msg(text)
        c.connect(by_text, i, box)
        c.connect(box, 0, to_dyn)

    # The end: the report, then soak_close.pd takes over.
    end = c.obj(f"sel {blocks}")
    c.connect(blocks_done.value, 0, end)
    finish = c.obj("t b b b b")
    c.connect(end, 0, finish)
    c.connect(finish, 3, blocks_done.report)
    c.connect(finish, 2, cycles_done.report)
    c.connect(finish, 1, nonfinite.report)
    c.connect(finish, 0, c.msg(sends("soak-close bang")))
    return c.text()


def close_patch():
    """Closes the soak patch from outside it, after a delay, then quits."""
    c = Canvas()
    later = c.obj("delay 0")
    c.connect(c.obj("r soak-close"), 0, later)
    c.connect(later, 0, c.msg(sends("pd-soak.pd menuclose", "pd quit")))
    return c.text()


def write(folder, effects, seconds, cycles, rate, multichannel=False):
    os.makedirs(folder, exist_ok=True)
    bad = bad_messages(effects)
    for effect in effects:
        for mode in ("moderate", "wild"):
            with open(os.path.join(folder, f"soak_{effect.name}_{mode}.pd"), "w") as f:
                f.write(Voice(effect, mode == "wild", bad).c.text())
    with open(os.path.join(folder, "soak.pd"), "w") as f:
        f.write(main_patch(effects, int(seconds * rate / 64), cycles, multichannel))
    with open(os.path.join(folder, "soak_close.pd"), "w") as f:
        f.write(close_patch())


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("description", help="the build's zarn-effects.json")
    parser.add_argument("folder")
    parser.add_argument("--effects", nargs="+", help="effect names (default: all)")
    parser.add_argument("--seconds", type=float, default=60, help="seconds of audio")
    parser.add_argument("--cycles", type=int, default=300, help="create/delete cycles")
    parser.add_argument("--rate", type=int, default=44100, help="Pd's sample rate")
    parser.add_argument("--multichannel", action="store_true",
                        help="feed the dynamic plug-ins a bus whose channel count changes (Pd 0.54 on)")
    a = parser.parse_args()
    known = description.load(a.description)
    chosen = [e for e in known if not a.effects or e.name in a.effects]
    unknown = set(a.effects or []) - {e.name for e in known}
    if unknown:
        parser.error(f"no effect {sorted(unknown)} in {a.description}")
    write(a.folder, chosen, a.seconds, a.cycles, a.rate, a.multichannel)
    print("\n".join(e.class_name for e in chosen))
