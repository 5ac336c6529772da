#!/usr/bin/env python3
"""End-to-end tests: the built plug-ins inside a real, headless Pd.

Each case is a patch recipe (objects, their signal inputs, timed messages),
the exact console lines Pd must print and the exact output samples, or the
outputs that must equal others of the same run bit for bit. The
driver writes the patch and its float WAV inputs into a folder of its own,
runs Pd in batch mode (no audio device, as fast as it computes) and compares
the console line by line and the captured output bit for bit.

Timing: Pd runs 64-sample ticks and handles messages between them, so a
message sent at sample t (a multiple of 64) lands before the block that
starts at t. The inputs start playing and the outputs start recording with
block 0; Pd quits once `length` samples have run. A case in longer blocks
lives in a subpatch with [block~]; its messages are sent at multiples of
its block length.

The effects are those of the build's description (zarn-effects.json,
tools/describe). Each has its own cases in cases/<effect>.py, which defines

    cases()          its cases (recipes.py: Case, Unit, Bus, Later)
    together(x, n)   its signal inputs where every effect runs side by side,
                     with x (n samples) as its audio

The cases every effect shares are made here from the description: its load
line, its inlets and outlets, and all effects side by side in one patch,
also in blocks longer than their recordings; and, in a Pd with
multichannel signals (0.54 and later), each effect as one object of several
channels beside a mono object per channel ("multichannel" below).

The same cases run in every Pd host (tools/pd_hosts.py): the expected
samples are what the plug-in outputs on x86, and the comparison knows what
each host does to them on the way (Host below).

    e2e.py --description JSON --list    names and needed plug-ins, one case a line
    e2e.py --description JSON --pd PD --plugins DIR --work DIR [--host NAME] [--platform NAME] [--jobs N] [CASE...]

Without a CASE, every case runs that the Pd can run: the multichannel cases
only where --host names a Pd of tools/pd_hosts.py that has multichannel
signals.
"""

import argparse
import dataclasses
import importlib.util
import os
import re
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# recipes puts tools/, tools/describe/ and tests/platforms/ on the path.
import recipes
from recipes import BLOCK, HERE, RATE, Bus, Case, Later, Unit, bits, f32, from_bits, ramp
import compare      # the rules for how platforms may differ
import description  # the build's description of the effects
import pd_hosts     # the table of Pd hosts
import platforms    # the table of platforms
import wavfile      # mono float WAV files

CASES_FOLDER = os.path.join(HERE, "cases")


# ------------------------------------------------------------------ cases

def effect_cases(effect):
    """cases/<effect>.py, loaded, with the two functions it must have."""
    path = os.path.join(CASES_FOLDER, effect.name + ".py")
    shown = os.path.relpath(path, os.path.join(HERE, "..", ".."))
    if not os.path.exists(path):
        sys.exit(f"{shown} is missing: {effect.name} has no end-to-end cases "
                 f"(README.md, \"Adding an effect\")")
    spec = importlib.util.spec_from_file_location(f"cases.{effect.name}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    missing = [f for f in ("cases", "together") if not callable(getattr(module, f, None))]
    if missing:
        sys.exit(f"{shown}: no function {' or '.join(missing)} (tests/e2e/e2e.py says what they give)")
    return module


def short(effect):
    """gl_name -> name, the cases' prefix and the print label."""
    return effect.name[3:]


def load_case(effect):
    return Case(f"{short(effect)}.load", [Unit(effect.class_name)], BLOCK)


def ports_case(effect):
    """Inlet 0 and one signal inlet per input take a signal, one more does
    not exist; outlet 0 is the message outlet, outlet 1 the signal, outlet 2
    does not exist."""
    n = len(effect.inputs)

    def extra(p, ids):
        u = ids[0]
        src = p.obj("sig~ 1")
        for inlet in range(n + 2):
            p.connect(src, 0, u, inlet)
        printer, probe = p.obj("print ports"), p.obj("snapshot~")
        for outlet, sink in ((0, printer), (1, probe), (1, printer), (2, probe)):
            p.connect(u, outlet, sink, 0)
        return [f"case.pd {src} 0 {u} {n + 1} (sig~->{effect.class_name}) connection failed",
                f"case.pd {u} 2 {probe} 0 ({effect.class_name}->snapshot~) connection failed",
                "error: audio signal outlet connected to nonsignal inlet (ignored)"]
    return Case(f"{short(effect)}.ports", [Unit(effect.class_name)], BLOCK, extra=extra)


def control_line(label, control):
    """What [print label] shows of a control that a bang reports at its
    initial value: kind, path, value, initial value, range and step."""
    numbers = (control.init, control.init, control.min, control.max, control.step)
    return f"{label}: {control.kind} {control.path} " + " ".join(f"{v:g}" for v in numbers)


def all_effects(effects, modules):
    """Each plug-in its own class with its own controls, all loaded into one
    Pd; all pass the ramp."""
    n = 2 * BLOCK
    x = ramp(n, 1.0)
    units = [Unit(e.class_name, modules[e.name].together(x, n), short(e)) for e in effects]
    heard = [control_line(short(e), c) for e in effects for c in e.controls]
    return Case("all_effects", units, n, [(0, u, "bang") for u in range(len(units))], heard,
                {u: x for u in range(len(units))})


def long_blocks(block, effects, modules):
    """All effects in a subpatch with [block~ block], past the 65536 slots
    of the recordings: each one's working control ("trig", the switch's
    "sel") at 0 for a block, at 1 for one, 0, 1. Splitting a run into blocks
    changes no output, so every output is the one the same case gives in
    64-sample blocks."""
    n = 4 * block
    x = ramp(n, 0.5, 0.25)
    units = [Unit(e.class_name, modules[e.name].together(x, n)) for e in effects]
    switches = [(block, "1"), (2 * block, "0"), (3 * block, "1")]
    messages = [(t, u, f"{e.working[0]} {v}") for t, v in switches for u, e in enumerate(effects)]
    return Case(f"long_blocks.{block}", units, n, messages, expect={u: None for u in range(len(units))},
                block=block, same_as_block=BLOCK)


# ---------------------------------------------------------- multichannel
#
# In a Pd with multichannel signals (0.54 and later), each effect as one
# object of N channels beside N mono objects, each fed its channel of every
# input (an input of m channels gives channel k mod m to channel k) and sent
# the same messages: every channel must be its mono object's output, bit
# for bit. Audio inputs are ramps of their own per channel; a parameter
# input runs at the value the effect's own cases give it (together), a
# quarter more for each further channel.

MULTICHANNEL_FADE = 68 * BLOCK  # one crossfade at 44100 Hz in blocks of 64


def channel_source(effect, usual, i, c, n):
    """Channel c of input i, n samples."""
    if effect.inputs[i]["kind"] == "audio":
        return ramp(n, 1000.0 * i + 100.0 * c + 0.5, 0.25 + 0.125 * c)
    value, scale = usual[i], 1 + c / 4
    return f32(value * scale) if isinstance(value, float) else [f32(v * scale) for v in value]


def multichannel_layouts(effect):
    """The channel counts of the inputs, left to right, by case name: every
    input the same; parameters mono, of fewer channels than the audio, of
    more; counts that differ. Each different set of counts once. Where an
    input of 2 channels meets 4, channel 3 takes its channel 1: reused
    cyclically, not its first channel again."""
    audio = [i["kind"] == "audio" for i in effect.inputs]

    def counts(parameters, sound):
        return [sound if a else parameters for a in audio]
    layouts = {"3_channels": counts(3, 3)}
    if not all(audio):
        layouts.update(parameters_mono=counts(1, 3), parameters_2_channels=counts(2, 4), audio_mono=counts(3, 1))
    if len(audio) > 2:
        layouts["counts_differ"] = [(k + 1) % 3 + 1 for k in range(len(audio) - 1)] + [4]
    unique = {}
    for name, c in layouts.items():
        if c not in unique.values():
            unique[name] = c
    return unique


def other_setting(control):
    """A control's setting off its initial value: 0.3 of the way through its
    range, or 0.7 where that is the initial value."""
    v = f32(control.min + 0.3 * (control.max - control.min))
    return v if v != control.init else f32(control.min + 0.7 * (control.max - control.min))


def put_to_work(effect):
    """Messages, (sample, text): the effect put to work before block 2, its
    other controls moved before block 6."""
    selector, value = effect.working
    return [(2 * BLOCK, f"{selector} {value:g}")] + [
        (6 * BLOCK, f"{c.selector} {other_setting(c):g}") for c in effect.controls if c.selector != selector]


def partway(effect):
    """The messages of a multichannel case and its length: the effect put to
    work, its other controls moved, "active" off and on with whole
    crossfades, the working control back to its initial value and on
    again."""
    selector, value = effect.working
    off = 10 * BLOCK
    back_on = off + MULTICHANNEL_FADE + 4 * BLOCK
    done = back_on + MULTICHANNEL_FADE + 2 * BLOCK
    messages = put_to_work(effect) + [
        (off, "active 0"), (back_on, "active 1"),
        (done, f"{selector} {effect.control(selector).init:g}"), (done + 3 * BLOCK, f"{selector} {value:g}")]
    return messages, done + 8 * BLOCK


def multichannel_case(effect, module, name, counts, messages, length, buses_only=False, fewer_at=None):
    """One object of as many channels as the widest input, beside a mono
    object per channel. buses_only: every input a multichannel signal, one
    of a single channel too; otherwise a mono input is connected as such.
    fewer_at (sample, count): from then on the last input brings only its
    first `count` channels, and channels from `count` on are compared up to
    there."""
    usual = module.together(ramp(length), length)
    sources = [[channel_source(effect, usual, i, c, length) for c in range(m)] for i, m in enumerate(counts)]
    channels = max(counts)

    def mc_input(i):
        if counts[i] == 1 and not buses_only:
            return sources[i][0]
        return Bus(sources[i], fewer_at if i == len(counts) - 1 else None)
    units = [Unit(effect.class_name, [mc_input(i) for i in range(len(counts))], channels=channels)]
    units += [Unit(effect.class_name, [sources[i][k % m] for i, m in enumerate(counts)]) for k in range(channels)]
    sent = [(t, u, text) for t, text in messages for u in range(len(units))]
    same = [((0, k), 1 + k, fewer_at[0] if fewer_at and k >= fewer_at[1] else None) for k in range(channels)]
    return Case(f"{short(effect)}.multichannel.{name}", units, length, sent, same=same, multichannel=True)


def multichannel_cases(effect, module):
    """The effect's multichannel cases, each made when it runs."""
    def later(name, *args, **options):
        return Later(f"{short(effect)}.multichannel.{name}", [effect.name],
                     lambda: multichannel_case(effect, module, name, *args, **options), multichannel=True)
    messages, length = partway(effect)
    cases = [later(name, counts, messages, length) for name, counts in multichannel_layouts(effect).items()]
    # A 1-channel multichannel signal on every inlet: a mono object.
    cases.append(later("one_channel", [1] * len(effect.inputs), messages, length, buses_only=True))
    # The audio of 3 channels, then of 2 by dynamic patching: the chain is
    # built anew, and the 2 channels that remain go on as they were.
    cases.append(later("fewer_channels", [1] * (len(effect.inputs) - 1) + [3], put_to_work(effect), 40 * BLOCK,
                       fewer_at=(24 * BLOCK, 2)))
    return cases


@dataclasses.dataclass
class Suite:
    cases: list       # every case, by name in `by_name`
    load_lines: dict  # effect -> the line Pd prints when it loads the plug-in

    @property
    def by_name(self):
        return {c.name: c for c in self.cases}


def read_suite(description_path):
    """Every case of the effects that the description at the path names."""
    effects = description.load(description_path)
    modules = {e.name: effect_cases(e) for e in effects}
    names = [e.name for e in effects]
    cases = ([load_case(e) for e in effects] + [ports_case(e) for e in effects]
             + [c for e in effects for c in modules[e.name].cases()]
             + [all_effects(effects, modules)]
             + [Later(f"long_blocks.{b}", names, lambda b=b: long_blocks(b, effects, modules))
                for b in (131072, 262144)]
             + [c for e in effects for c in multichannel_cases(e, modules[e.name])])
    problems = [f"two cases are named {c.name}" for i, c in enumerate(cases)
                if c.name in [d.name for d in cases[:i]]]
    problems += [f"case {c.name} uses {e}, which is no effect of {description_path}"
                 for c in cases for e in c.effects() if e not in names]
    if problems:
        sys.exit("\n".join(problems))
    lines = {e.name: f"[zarn] {e.class_name}: {len(e.inputs)} inputs, {e.outputs} outputs" for e in effects}
    return Suite(cases, lines)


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


def output_name(key):
    """The table and file of an output: out<unit>, or out<unit>_<channel>."""
    return f"out{key}" if isinstance(key, int) else f"out{key[0]}_{key[1]}"


def output_label(key):
    return f"unit {key}" if isinstance(key, int) else f"unit {key[0]} channel {key[1]}"


def build(case, load_lines):
    """The patch, its input files ({name: samples}) and the console lines it
    must print, the first its effects' load lines."""
    p = Patch()
    ids = [p.obj(u.text) for u in case.units]
    lines = [load_lines[e] for e in case.effects()]
    if case.extra:
        lines += case.extra(p, ids)
    go = p.obj("r e2e-go")
    p.connect(p.obj("r e2e-sf"), 0, p.obj("soundfiler"), 0)
    files, reads, writes, tables, rewires = {}, [], [], {}, []
    recorded = case.recorded()

    def player(source, name):
        """What plays a mono source: sig~ for a number, tabplay~ for samples,
        from one table for each list of samples however often it plays."""
        if isinstance(source, float):
            return p.obj(f"sig~ {source!r}")
        if id(source) not in tables:
            tables[id(source)] = name
            files[name] = source
            p.obj(f"table {name} {len(source)}")
            reads.append(f"e2e-sf read -resize {name}.wav {name}")
        played = p.obj(f"tabplay~ {tables[id(source)]}")
        p.connect(go, 0, played, 0)
        return played

    for u, (unit, uid) in enumerate(zip(case.units, ids)):
        for inlet, source in enumerate(unit.inputs, start=1):
            name = f"in{u}_{inlet}"
            if not isinstance(source, Bus):
                p.connect(player(source, name), 0, uid, inlet)
                continue
            players = [player(c, f"{name}_{k}") for k, c in enumerate(source.channels)]
            # The bus of the first `count` channels for each count it has,
            # in turn.
            counts = [len(players)]
            if source.fewer_at:
                counts.append(source.fewer_at[1])
            elif source.more_at:
                counts.insert(0, source.more_at[1])
            buses = []
            for count in counts:
                buses.append(p.obj(f"snake~ in {count}"))
                for k in range(count):
                    p.connect(players[k], 0, buses[-1], k)
            p.connect(buses[0], 0, uid, inlet)
            if len(buses) > 1:
                # Dynamic patching swaps the bus for the other, with the
                # audio off meanwhile: Pd builds its signal chain anew once,
                # when it is back on (with the audio on, each edit would
                # build one, the first with the inlet empty).
                t = (source.fewer_at or source.more_at)[0]
                rewires.append((t, ["pd dsp 0", f"pd-case.pd disconnect {buses[0]} 0 {uid} {inlet}",
                                    f"pd-case.pd connect {buses[1]} 0 {uid} {inlet}", "pd dsp 1"]))
        if unit.printer:
            p.connect(uid, 0, p.obj(f"print {unit.printer}"), 0)
        if unit.channels:
            split = p.obj(f"snake~ out {unit.channels}")
            p.connect(uid, 1, split, 0)
            outlets = {(u, k): (split, k) for k in range(unit.channels)}
        else:
            outlets = {u: (uid, 1)}
        for key, (source, outlet) in outlets.items():
            if key in recorded:
                name = output_name(key)
                p.obj(f"table {name} {case.length}")
                recorder = p.obj(f"tabwrite~ {name}")
                p.connect(go, 0, recorder, 0)
                p.connect(source, outlet, recorder, 0)
                writes.append(f"e2e-sf write -bytes 4 {name}.wav {name}")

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
    for t, messages in rewires:
        delay = p.obj(f"delay {t} 1 samp")
        p.connect(go, 0, delay, 0)
        p.connect(delay, 0, p.msg("".join(r" \; " + m for m in messages)), 0)
    stop = p.obj(f"delay {case.length} 1 samp")
    p.connect(go, 0, stop, 0)
    p.connect(stop, 0, p.msg("".join(r" \; " + m for m in writes + ["pd quit"])), 0)
    return p.text(case.block), files, lines + list(case.stderr)


# ------------------------------------------------------------------ files

def write_wav(path, samples):
    wavfile.write(path, samples, RATE)


def read_wav(path):
    """The 32-bit float samples of a mono WAV file, as raw bit patterns."""
    return wavfile.read(path)[1]


# ------------------------------------------------------------------ run

CAPTURE_PEAK = re.compile(r"out[0-9_]+\.wav: biggest amplitude = ")


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


def run_pd(case, load_lines, pd, plugins, folder):
    """Runs the case's patch in `folder`; returns the failures of the run
    (exit code, console) and each captured output as raw bit patterns, or
    None where it left no file."""
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    patch, files, want_lines = build(case, load_lines)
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
    for key in case.recorded():
        path = os.path.join(folder, output_name(key) + ".wav")
        outputs[key] = read_wav(path) if os.path.exists(path) else None
    return failures, outputs


def run(case, load_lines, pd, plugins, work, host):
    """Runs one case; returns a list of failures (empty when it passed)."""
    if isinstance(case, Later):
        case = case.make()
    failures, outputs = run_pd(case, load_lines, pd, plugins, os.path.join(work, case.name))
    wants = {u: want and [None if w is None else bits(w) for w in want] for u, want in case.expect.items()}
    if case.same_as_block:
        like = dataclasses.replace(case, block=case.same_as_block, same_as_block=None)
        like_failures, wants = run_pd(like, load_lines, pd, plugins,
                                      os.path.join(work, f"{case.name}.in_{like.block}"))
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
    for a, b, end in case.same:
        got, like = outputs.get(a), outputs.get(b)
        if got is None or like is None:
            failures.append(f"no output file {output_name(b if got else a)}.wav")
            continue
        if len(got) != case.length or len(like) != case.length:
            failures.append(f"{output_label(a)}: {len(got)} samples, {output_label(b)}: {len(like)}, "
                            f"expected {case.length}")
        wrong = [t for t in range(min(len(got), len(like), case.length if end is None else end))
                 if got[t] != like[t]]
        for t in wrong[:8]:
            failures.append(f"{output_label(a)} sample {t}: got {from_bits(got[t])!r} ({got[t]:#010x}), "
                            f"{output_label(b)} {from_bits(like[t])!r} ({like[t]:#010x})")
        if len(wrong) > 8:
            failures.append(f"{output_label(a)}: {len(wrong)} samples differ from {output_label(b)}")
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--description", required=True, help="the build's zarn-effects.json")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--pd", default="pd")
    parser.add_argument("--plugins")
    parser.add_argument("--work")
    parser.add_argument("--platform", help="the row of cmake/platforms.txt whose plug-ins Pd loads "
                        "(default: the host's, else the first row)")
    parser.add_argument("--host", help="the Pd's name in tools/pd_hosts.py: its platform, and whether it "
                        "has multichannel signals (without it, the multichannel cases do not run)")
    parser.add_argument("--jobs", type=int, default=1, help="cases run side by side")
    parser.add_argument("--tool", action="append", default=[], metavar="NAME=PATH",
                        help="a program of the build that cases run for their expected output")
    parser.add_argument("cases", nargs="*", help="the cases to run (default: all)")
    args = parser.parse_args()
    recipes.TOOLS.update(tool.split("=", 1) for tool in args.tool)
    suite = read_suite(args.description)
    if args.list:
        for case in suite.cases:
            print(case.name, *case.effects(), *(["(multichannel)"] if case.multichannel else []))
        return 0
    known = pd_hosts.by_name(args.host) if args.host else None
    multichannel = bool(known and known.multichannel)
    by_name = suite.by_name
    names = args.cases or [c.name for c in suite.cases if multichannel or not c.multichannel]
    unknown = [n for n in names if n not in by_name]
    if unknown or not args.plugins or not args.work:
        parser.error(f"need --plugins, --work and known cases (unknown: {unknown})")
    cannot = [n for n in names if by_name[n].multichannel and not multichannel]
    if cannot:
        parser.error(f"{' '.join(cannot)}: need a Pd with multichannel signals, named by --host")
    platform = args.platform or (known.platform if known else platforms.read()[0].name)
    host, plugins, work = Host(platforms.by_name(platform)), os.path.abspath(args.plugins), os.path.abspath(args.work)
    pd = os.path.abspath(args.pd) if os.sep in args.pd else args.pd   # Pd runs in the case's folder
    with ThreadPoolExecutor(max(1, args.jobs)) as pool:
        results = pool.map(lambda name: run(by_name[name], suite.load_lines, pd, plugins, work, host), names)
    failed = 0
    for name, failures in zip(names, results):
        print(("FAIL " if failures else "ok   ") + name)
        for f in failures:
            print("  " + f)
        failed += bool(failures)
    if not args.cases and not multichannel:
        left = sum(c.multichannel for c in suite.cases)
        print(f"not run: {left} multichannel cases, which need a Pd with multichannel signals (0.54 and "
              f"later); {'Pd ' + known.pd + ' has none' if known else 'no --host names one'}")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
