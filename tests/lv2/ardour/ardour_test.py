#!/usr/bin/env python3
"""The Ardour harness (render.py) tested on itself, with a peer plug-in that
Debian ships (mda Degrade, package mda-lv2):

  passthrough.<rate>  no plug-in: the export is the test sound, bit for bit,
                      but that every -0 becomes +0: nothing else in
                      Ardour's chain changes a sample
  degrade             the plug-in with fixed settings changes the sound, and
                      a second render gives the same bits
  degrade.automated   a step in the automation of one port reaches the
                      plug-in there: the output is the fixed render's up to
                      the step and departs from it soon after

and then zarn's own plug-ins, from the bundle the build made:

  zarn.<effect>       the plug-in on the track, its working control (trig,
                      or sel for gl_switch) automated off, on at ON, off
                      again at OFF; the export equals, bit for bit, what
                      zarn_lv2_render gives driving the processor directly
                      in Ardour's runs: blocks of 1024 samples (the
                      export's first run 272, see FIRST_RUN), split at
                      each automation point, each run starting with the
                      value of the point it starts at; but that Ardour
                      exports every -0 as +0 (passthrough shows it, with no
                      plug-in on the track), so a -0 expected is +0 in the
                      export. The plug-in must change the sound somewhere,
                      or the case shows nothing. A mono track feeds only
                      gl_switch's first input, and Ardour gives the other
                      four silence: "sel" switches between the track and
                      silence, a hard switch that shows the sample where
                      the automation reaches the plug-in.
  zarn.<effect>.stereo
                      the same with the effect's stereo plug-in on a stereo
                      track into a stereo master bus, a sound of its own on
                      each side (for gl_switch its first pair of inputs):
                      the export equals two mono processors
  zarn.<effect>.93bpm the same for each plug-in with a length on the
                      song's grid (its default note value), in a session
                      at 44.1 kHz whose tempo map says 93 BPM, where the
                      lengths are no whole samples; Ardour hands its tempo
                      to the port designated time:beatsPerMinute
  zarn.<effect>.tempo-change
                      the same at 120 BPM, and 93 BPM from a beat within
                      the automated stretch on (TEMPO_CHANGE). Ardour sets
                      that port at the start of each run to the tempo at
                      the run's first sample: neither splits a run at the
                      change nor ramps; so the reference takes 93 BPM at
                      the first run that starts at or after the change
                      (tempo_reaches), and the export must differ from a
                      session that stays at 120 BPM

    ardour_test.py --work DIR [--jobs N] [--zarn BUNDLES --render ZARN_LV2_RENDER
                   --description ZARN_EFFECTS_JSON] [CASE...]

Each render gets a folder in DIR, where a failed one keeps Ardour's session
and messages; a failing case names itself. A render whose Ardour crashed
and was made again says so (render.py, ATTEMPTS).
"""

import argparse
import math
import os
import re
import struct
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

sys.dont_write_bytecode = True  # nothing written into the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "support"), os.path.join(HERE, "..", "..", "..", "tools", "describe"),
                os.path.join(HERE, "..")]
import description  # noqa: E402
from check_bundle import TIMED  # noqa: E402
import wavfile  # noqa: E402

DEGRADE = "http://drobilla.net/plugins/mda/Degrade"
SETTINGS = ("quant=0.4", "rate=0.3")   # a coarse step, the rate's hold at a few samples
STEP = 30000                           # where the automation steps, off Ardour's block edges
AFTER_STEP = 1024                      # the output must depart within this many samples
BLOCK = 1024                           # samples in a block of Ardour's dummy backend
# Ardour 7.3's export begins within a cycle of its engine: the first run
# of the exported range holds 272 samples, and the next runs start at 272 +
# a multiple of BLOCK (seen at 44.1 and 48 kHz alike). No output depends on
# where a run starts, but that a tempo reaches the plug-in only there.
FIRST_RUN = 272
# Where the tempo-change sessions go from 120 to 93 BPM: beat 2 at 120 BPM
# and 44.1 kHz, between ON and OFF. Ardour moves a tempo change to the
# nearest beat, so it is on one.
TEMPO_CHANGE = 44100
ON, OFF = 30001, 70001                 # where zarn's working controls switch, off the block edges


@dataclass
class Render:
    rate: int
    uri: str = None
    settings: tuple = ()
    automate: tuple = None   # (symbol, "T:V,T:V,...")
    bundle: str = None       # the folder of the plug-in's bundle; None: where lv2info finds it
    tempo: str = None        # the session's tempo map, "T:BPM,..."; None: Ardour's 120 BPM
    channels: int = 1        # of the track and the master bus


RENDERS = {
    "passthrough.48000": Render(48000),
    "passthrough.44100": Render(44100),
    "degrade": Render(48000, DEGRADE, SETTINGS),
    "degrade.again": Render(48000, DEGRADE, SETTINGS),
    "degrade.automated": Render(48000, DEGRADE, SETTINGS[:1],
                                ("rate", f"0:0.3,{STEP}:0.3,{STEP + 1}:0.9")),
}


def stereo_sound(rate):
    """The test sound on the left, and backwards at half the level on the
    right: interleaved frames."""
    left = test_sound(rate)
    right = [0.5 * x for x in reversed(left)]
    return [x for frame in zip(left, right) for x in frame]


def test_sound(rate):
    """Two seconds: two tones and a sweep, peaks past full scale every 9973
    samples, a -0 every 9973 samples between them, and loud samples at both
    ends, where a fade would show. No subnormal: Ardour flushes them to zero."""
    n = 2 * rate
    x = [0.7 * math.sin(2 * math.pi * 220.5 * i / rate)
         + 0.5 * math.sin(2 * math.pi * (300 + 4000 * i / n) * i / rate) * i / n
         + (2.5 if i % 9973 == 0 else 0.0) for i in range(n)]
    for i in range(4986, n, 9973):
        x[i] = -0.0
    x[0], x[-1] = 0.75, -0.625
    return x


NEGATIVE_ZERO = 0x80000000


def as_exported(samples):
    """Samples (bit patterns) as Ardour's chain passes them to the export,
    with no plug-in too: every -0 becomes +0, and nothing else changes."""
    return [0 if s == NEGATIVE_ZERO else s for s in samples]


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), None)


def same_as_input(render):
    def problem(out, sounds):
        at = first_difference(out[render], as_exported(sounds[RENDERS[render].rate]))
        return None if at is None else f"the export differs from the input from sample {at}"
    return problem


def changed_and_repeatable(out, sounds):
    kept = sum(x == y for x, y in zip(out["degrade"], sounds[48000]))
    if kept > len(sounds[48000]) // 2:
        return f"the plug-in left {kept} of {len(sounds[48000])} samples unchanged"
    at = first_difference(out["degrade"], out["degrade.again"])
    return None if at is None else f"a second render differs from sample {at}"


def automation_arrives(out, sounds):
    at = first_difference(out["degrade"], out["degrade.automated"])
    if at is None or at > STEP + AFTER_STEP:
        return f"no change within {AFTER_STEP} samples after the automation's step at {STEP + 1}"
    if at <= STEP:
        return f"the output changes at sample {at}, before the automation's step at {STEP + 1}"
    return None


# case -> (the renders it needs, what is wrong with them or None)
CASES = {
    "passthrough.48000": (["passthrough.48000"], same_as_input("passthrough.48000")),
    "passthrough.44100": (["passthrough.44100"], same_as_input("passthrough.44100")),
    "degrade": (["degrade", "degrade.again"], changed_and_repeatable),
    "degrade.automated": (["degrade", "degrade.automated"], automation_arrives),
}


def working_points(effect):
    """The automation of an effect's working control: off, steps on at ON
    and off at OFF, each step two points a sample apart; as (symbol,
    [(sample, value), ...])."""
    selector, on = effect.working
    off = effect.control(selector).init
    return selector.replace("-", "_"), [(0, off), (ON - 1, off), (ON, on), (OFF - 1, on), (OFF, off)]


def tempo_reaches(t, points):
    """The first sample at or after t where Ardour starts a run, and so sets
    the tempo port: a block's start, or an automation point, where Ardour
    splits its block."""
    grid = FIRST_RUN if t <= FIRST_RUN else FIRST_RUN + -(-(t - FIRST_RUN) // BLOCK) * BLOCK
    return min([grid] + [p for p, _ in points if p >= t])


def add_zarn_cases(effects, bundles, render_program, work):
    """A render and a case per effect of the bundle, into RENDERS and CASES."""
    for effect in effects:
        name = f"zarn.{effect.name}"
        symbol, points = working_points(effect)
        RENDERS[name] = Render(48000, f"urn:zarn:lv2:{effect.name}",
                               automate=(symbol, ",".join(f"{t}:{v:g}" for t, v in points)),
                               bundle=bundles)
        CASES[name] = ([name], same_as_reference(name, effect, symbol, points, render_program, work))
        stereo = name + ".stereo"
        RENDERS[stereo] = Render(48000, f"urn:zarn:lv2:{effect.name}_stereo",
                                 automate=(symbol, ",".join(f"{t}:{v:g}" for t, v in points)),
                                 bundle=bundles, channels=2)
        CASES[stereo] = ([stereo], same_as_reference(stereo, effect, symbol, points, render_program, work))
        if not any((effect.name, i.get("name")) in TIMED for i in effect.inputs):
            continue
        # The session's tempo, which Ardour fills into the plug-in's bpm port.
        timed = name + ".93bpm"
        RENDERS[timed] = Render(44100, f"urn:zarn:lv2:{effect.name}",
                                automate=(symbol, ",".join(f"{t}:{v:g}" for t, v in points)),
                                bundle=bundles, tempo="0:93")
        CASES[timed] = ([timed], same_as_reference(timed, effect, symbol, points, render_program, work,
                                                   [(0, "bpm", 93)]))
        changed = name + ".tempo-change"
        RENDERS[changed] = Render(44100, f"urn:zarn:lv2:{effect.name}",
                                  automate=(symbol, ",".join(f"{t}:{v:g}" for t, v in points)),
                                  bundle=bundles, tempo=f"0:120,{TEMPO_CHANGE}:93")
        CASES[changed] = ([changed], same_as_reference(changed, effect, symbol, points, render_program, work,
                                                       [(tempo_reaches(TEMPO_CHANGE, points), "bpm", 93)]))


def same_as_reference(render, effect, symbol, points, render_program, work, changes=()):
    def problem(out, sounds):
        rate, channels = RENDERS[render].rate, RENDERS[render].channels
        # the track feeds the first audio input (in stereo the first pair),
        # Ardour gives the others silence
        inputs = sum(1 for i in effect.inputs if i["kind"] == "audio")
        sound = os.path.join(work, render, "in.wav")
        heard = sounds[(rate, channels)]
        frames = [x for f in range(0, len(heard), channels)
                  for x in heard[f:f + channels] + [0] * (channels * (inputs - 1))]
        wavfile.write(sound, frames, rate, as_bits=True, channels=channels * inputs)
        plugin = effect.name + ("_stereo" if channels == 2 else "")

        def reference(name, changes):
            """The processor driven directly in Ardour's runs, as exported; or
            a string that says why not."""
            path = os.path.join(work, render, name)
            command = [render_program, "--block", str(BLOCK), "--first", str(FIRST_RUN)]
            for t, v in points:
                command += ["--change", str(t), symbol, f"{v:g}"]
            for t, port, v in changes:
                command += ["--change", str(t), port, f"{v:g}"]
            run = subprocess.run(command + [plugin, sound, path], capture_output=True, text=True)
            if run.returncode != 0:
                return f"zarn_lv2_render failed: {run.stderr.strip()}"
            with open(path, "rb") as f:
                data = f.read()
            return as_exported(struct.unpack(f"<{len(data) // 4}I", data))

        expected = reference("expected.raw", changes)
        if isinstance(expected, str):
            return expected
        got = out[render]
        if len(got) != len(expected):
            return f"{len(got)} samples exported, {len(expected)} expected"
        if first_difference(got, as_exported(heard)) is None:
            return "the export is the test sound: the plug-in did nothing"
        wrong = [i for i, (x, y) in enumerate(zip(got, expected)) if x != y]
        if wrong:
            return (f"{len(wrong)} samples differ from the processor driven directly, the first at "
                    f"{wrong[0]}: 0x{got[wrong[0]]:08x}, expected 0x{expected[wrong[0]]:08x}")
        later = [c for c in changes if c[0] > 0]
        if later:
            # the change must be heard, or the case shows nothing
            unchanged = reference("unchanged.raw", [c for c in changes if c[0] == 0])
            if isinstance(unchanged, str):
                return unchanged
            if first_difference(got, unchanged) is None:
                return f"the export is the same without the changes at {', '.join(str(c[0]) for c in later)}"
        return None
    return problem


def peer_bundle(uri):
    """The installed bundle that holds uri, as lv2info finds it."""
    info = subprocess.run(["lv2info", uri], capture_output=True, text=True)
    found = re.search(r"^\s*Bundle:\s*file://(\S+)", info.stdout, re.M)
    if not found:
        sys.exit(f"ardour_test.py: no LV2 plug-in {uri} installed (Debian package mda-lv2)\n{info.stderr}")
    return found.group(1).rstrip("/")


def render(name, work):
    r = RENDERS[name]
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(work, f"sound-{r.rate}{'-stereo' if r.channels == 2 else ''}.wav")
    result = os.path.join(folder, "out.wav")
    command = [sys.executable, os.path.join(HERE, "render.py"), "--rate", str(r.rate), "--channels", str(r.channels),
               "--input", source, "--output", result, "--work", os.path.join(folder, "ardour")]
    if r.uri:
        command += ["--bundle", r.bundle or peer_bundle(r.uri), "--uri", r.uri]
    for s in r.settings:
        command += ["--set", s]
    if r.automate:
        command += ["--automate", *r.automate]
    if r.tempo:
        command += ["--tempo", r.tempo]
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        return name, None, run.stdout + run.stderr
    # with any crash that was tried again
    return name, wavfile.read(result, channels=r.channels)[1], run.stderr + run.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--zarn", metavar="BUNDLES", help="the folder holding zarn.lv2")
    parser.add_argument("--render", metavar="ZARN_LV2_RENDER", help="the program that drives a processor directly")
    parser.add_argument("--description", metavar="ZARN_EFFECTS_JSON", help="the build's description of the effects")
    parser.add_argument("cases", nargs="*", metavar="CASE")
    args = parser.parse_args()
    zarn = [args.zarn, args.render, args.description]
    if any(zarn) and not all(zarn):
        parser.error("--zarn, --render and --description go together")
    work = os.path.abspath(args.work)
    if all(zarn):
        add_zarn_cases(description.load(args.description), os.path.abspath(args.zarn),
                       os.path.abspath(args.render), work)
    cases = args.cases or list(CASES)
    unknown = [c for c in cases if c not in CASES]
    if unknown:
        parser.error(f"no such case: {', '.join(unknown)} (cases: {', '.join(CASES)})")
    renders = [r for r in RENDERS if any(r in CASES[c][0] for c in cases)]

    os.makedirs(work, exist_ok=True)
    # by rate, and by (rate, channels)
    sounds = {}
    for rate, channels in sorted({(RENDERS[r].rate, RENDERS[r].channels) for r in renders}):
        stereo = channels == 2
        path = os.path.join(work, f"sound-{rate}{'-stereo' if stereo else ''}.wav")
        wavfile.write(path, stereo_sound(rate) if stereo else test_sound(rate), rate, channels=channels)
        sounds[(rate, channels)] = wavfile.read(path, channels=channels)[1]
        if not stereo:
            sounds[rate] = sounds[(rate, channels)]

    out, failed = {}, []
    with ThreadPoolExecutor(args.jobs) as pool:
        for name, samples, log in pool.map(lambda r: render(r, work), renders):
            print(log, end="")
            out[name] = samples
            if samples is None:
                failed.append(f"{name}: the render failed")
    for case in cases:
        needs, problem_of = CASES[case]
        if all(out[r] is not None for r in needs):
            problem = problem_of(out, sounds)
            print(f"{case}: {problem or 'ok'}")
            if problem:
                failed.append(f"{case}: {problem}")
    if failed:
        print("FAILED:\n  " + "\n  ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
