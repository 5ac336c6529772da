#!/usr/bin/env python3
"""Opens one of zarn's patches in the real Pd, headless, the way a user opens
it from the library folder, and fails on any console error.

For a help patch it also checks what a user relies on: every message box
that talks to a zarn object uses a selector the object answers to (a typo
such as "gap_amt" would be ignored silently), and the example is heard:
with DSP on, the signal that feeds [dac~] is not silent. Every help patch
has a multichannel example in its subpatch [pd multichannel], built by
dynamic patching when the user clicks (so that Pd 0.53, which has no
[snake~], opens the patch without an error); with --multichannel (a Pd
from 0.54 on) the check clicks it too and the bus it builds must be heard
at the subpatch's [catch~].

Usage: check_patch.py PD PATCH [--multichannel]
"""
import os
import re
import subprocess
import sys
import tempfile

# Console lines that mean something in the patch is broken.
BROKEN = re.compile(r"error|couldn't create|connection failed|bad control argument|warning", re.I)
# A patch line that adds one object (box, comment or subpatch) to the canvas being read.
OBJECT_LINE = re.compile(r"#X (obj|msg|text|floatatom|symbolatom|listbox|restore)\b")
LEVEL_PRINT, SENT_PRINT, ANSWER_PRINT = "zarn-check-level", "zarn-check-sent", "zarn-check-answer"
BUS_LEVEL_PRINT = "zarn-check-bus-level"
MULTICHANNEL = "multichannel"  # the subpatch holding the multichannel example
MIN_LEVEL_DB = 40  # env~ reports 100 dB for a full-scale RMS; 40 dB is -60 dBFS


class Failed(Exception):
    """A check that the patch does not pass."""


def expect(condition, problem):
    """Fails the check with `problem` unless `condition` holds (an explicit
    test: Python's -O would remove an assert)."""
    if not condition:
        raise Failed(problem)


def top_level(path, subpatch=None):
    """The objects of the top canvas (or of its subpatch of that name) as
    (kind, atoms) in Pd's numbering, and its connections; None if there is
    no such subpatch."""
    with open(path) as fh:
        records = [r.strip() for r in re.split(r"(?<!\\);\s*\n", fh.read()) if r.strip()]
    objects, connections, depth, found, reading = [], [], 0, subpatch is None, False
    level = 1 if subpatch is None else 2
    for rec in records:
        if rec.startswith("#N canvas"):
            depth += 1
            inside = depth == 2 and subpatch is not None and rec.split()[6] == subpatch
            found = found or inside
            if depth == 2 and subpatch is not None:
                reading = inside
            continue
        if rec.startswith("#X restore"):
            depth -= 1
        if depth != level or (subpatch is not None and not reading):
            continue
        m = OBJECT_LINE.match(rec)
        if m:
            atoms = rec.split(", f ")[0].split()[4:]
            objects.append((m.group(1), atoms))
        elif rec.startswith("#X connect"):
            connections.append(tuple(int(a) for a in rec.rstrip(";").split()[2:6]))
    return (objects, connections) if found else None


def bus_plan(patch):
    """In [pd multichannel]: the subpatch box that builds the example when
    banged, and the [catch~] that the example's channels reach."""
    inside = top_level(patch, MULTICHANNEL)
    expect(inside, f"no [pd {MULTICHANNEL}] subpatch")
    objects, _ = inside
    build = [i for i, (kind, atoms) in enumerate(objects) if kind == "restore" and atoms[-2:] == ["pd", "build"]]
    catch = [i for i, (kind, atoms) in enumerate(objects) if kind == "obj" and atoms[:1] == ["catch~"]]
    expect(build and catch, f"[pd {MULTICHANNEL}] has no [pd build] or no [catch~]")
    return build[0], catch[0], len(objects)


def probe_plan(objects, connections):
    """Where the example's output leaves for [dac~], and the selectors that
    message boxes send to zarn objects."""
    dac = [i for i, (kind, atoms) in enumerate(objects) if kind == "obj" and atoms[:1] == ["dac~"]]
    expect(dac, "no [dac~] on the top canvas")
    feeds = [(src, out) for src, out, dst, _ in connections if dst == dac[0]]
    expect(feeds, "nothing is connected to [dac~]")
    zarn = {i: atoms[0] for i, (kind, atoms) in enumerate(objects)
            if kind == "obj" and atoms and atoms[0].startswith("gl_")}
    selectors = set()
    for src, _, dst, inlet in connections:
        kind, atoms = objects[src]
        if dst in zarn and inlet == 0 and kind == "msg":
            first = atoms[0].rstrip(";,")
            if not re.fullmatch(r"[-+.\d]+", first):
                selectors.add(first)
    return feeds[0], sorted(selectors)


def check_patch(pd, patch, multichannel):
    folder, name = os.path.split(os.path.abspath(patch))
    objects, connections = top_level(patch)
    texts = " ".join(" ".join(atoms) for _, atoms in objects)
    canvas = "pd-" + name
    lines = [f"pd open {name} {folder}"]
    help_patch = name.endswith("-help.pd")
    if help_patch:
        for section in ("reference", "META"):
            expect(f"pd {section}" in texts, f"no [pd {section}] subpatch")
        (src, out), selectors = probe_plan(objects, connections)
        documented = name[:-len("-help.pd")]
        n = len(objects)
        # Added to the help canvas itself, so they load from the library folder:
        # a level meter on the example's output, and a fresh object to probe.
        for i, box in enumerate([f"env~ 16384", f"print {LEVEL_PRINT}", "r zarn-check-probe", "t a a",
                                 f"print {SENT_PRINT}", documented, f"print {ANSWER_PRINT}"]):
            lines.append(f"{canvas} obj 0 {20 * i} {box}")
        for a, o, b, i in [(src, out, n, 0), (n, 0, n + 1, 0), (n + 2, 0, n + 3, 0),
                           (n + 3, 1, n + 4, 0), (n + 3, 0, n + 5, 0), (n + 5, 0, n + 6, 0)]:
            lines.append(f"{canvas} connect {a} {o} {b} {i}")
        lines += [f"zarn-check-probe {s}" for s in selectors]
        build, catch, m = bus_plan(patch)
        if multichannel:
            # A click on the example's build message, and a meter on the bus.
            bus = f"pd-{MULTICHANNEL}"
            lines += [f"{bus} obj 0 0 r zarn-check-build", f"{bus} connect {m} 0 {build} 0",
                      f"{bus} obj 0 20 env~ 16384", f"{bus} connect {catch} 0 {m + 1} 0",
                      f"{bus} obj 0 40 print {BUS_LEVEL_PRINT}", f"{bus} connect {m + 1} 0 {m + 2} 0",
                      "zarn-check-build bang"]
        lines.append("pd dsp 1")
    with tempfile.TemporaryDirectory() as tmp:
        driver = os.path.join(tmp, "driver.pd")
        with open(driver, "w") as fh:
            body = " \\; ".join(lines).replace("$", "\\$")
            fh.write("#N canvas 0 0 400 200 12;\n#X obj 10 10 loadbang;\n"
                     f"#X msg 10 40 \\; {body};\n#X obj 10 80 delay 3000;\n#X msg 10 110 \\; pd quit;\n"
                     "#X connect 0 0 1 0;\n#X connect 0 0 2 0;\n#X connect 2 0 3 0;\n")
        # -nrt: no watchdog, which Pd cannot start under qemu-user or from an unpacked folder.
        run = subprocess.run([pd, "-nogui", "-nosound", "-batch", "-noprefs", "-nrt", "-stderr", driver],
                             capture_output=True, text=True, timeout=120)
    console = (run.stdout + run.stderr).splitlines()
    for line in console:
        print(line)
    broken = [line for line in console if BROKEN.search(line)]
    if broken:
        raise Failed(f"console reports a problem: {broken[0]}")
    if help_patch:
        check_answers(console, selectors)
        levels = [float(line.split()[-1]) for line in console if line.startswith(LEVEL_PRINT + ":")]
        expect(levels, "no level was measured: the example's output never reached the meter")
        expect(max(levels) > MIN_LEVEL_DB, f"the example is silent (loudest {max(levels):.1f} dB)")
        print(f"{name}: loudest {max(levels):.1f} dB, selectors {' '.join(selectors)} answered")
        if multichannel:
            bus = [float(line.split()[-1]) for line in console if line.startswith(BUS_LEVEL_PRINT + ":")]
            expect(bus, "no level was measured: the multichannel example never reached its [catch~]")
            expect(max(bus) > MIN_LEVEL_DB, f"the multichannel example is silent (loudest {max(bus):.1f} dB)")
            print(f"{name}: multichannel example loudest {max(bus):.1f} dB")


def check_answers(console, selectors):
    """Each probed selector must draw at least one answer from the object."""
    answers, current = {}, None
    for line in console:
        if line.startswith(SENT_PRINT + ":"):
            current = line.split(":", 1)[1].split()[0]
            answers[current] = 0
        elif line.startswith(ANSWER_PRINT + ":") and current:
            answers[current] += 1
    silent = [s for s in selectors if not answers.get(s)]
    expect(not silent, f"no control answers to {silent}: these messages do nothing")


if __name__ == "__main__":
    args = sys.argv[1:]
    multichannel = "--multichannel" in args
    args = [a for a in args if a != "--multichannel"]
    if len(args) != 2:
        sys.exit(__doc__)
    try:
        check_patch(args[0], args[1], multichannel)
    except Failed as fault:
        sys.exit(f"{args[1]}: {fault}")
