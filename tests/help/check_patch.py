#!/usr/bin/env python3
"""Opens one of zarn's patches in the real Pd, headless, the way a user opens
it from the library folder, and fails on any console error.

For a help patch it also checks what a user relies on: every message box
that talks to a zarn object uses a selector the object answers to (a typo
such as "gap_amt" would be ignored silently), and the example is heard:
with DSP on, the signal that feeds [dac~] is not silent.

Usage: check_patch.py PD PATCH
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
MIN_LEVEL_DB = 40  # env~ reports 100 dB for a full-scale RMS; 40 dB is -60 dBFS


class Failed(Exception):
    """A check that the patch does not pass."""


def expect(condition, problem):
    """Fails the check with `problem` unless `condition` holds (an explicit
    test: Python's -O would remove an assert)."""
    if not condition:
        raise Failed(problem)


def top_level(path):
    """The top canvas's objects as (kind, atoms) in Pd's numbering, and its connections."""
    with open(path) as fh:
        records = [r.strip() for r in re.split(r"(?<!\\);\s*\n", fh.read()) if r.strip()]
    objects, connections, depth = [], [], 0
    for rec in records:
        if rec.startswith("#N canvas"):
            depth += 1
            continue
        if rec.startswith("#X restore"):
            depth -= 1
        if depth != 1:
            continue
        m = OBJECT_LINE.match(rec)
        if m:
            atoms = rec.split(", f ")[0].split()[4:]
            objects.append((m.group(1), atoms))
        elif rec.startswith("#X connect"):
            connections.append(tuple(int(a) for a in rec.rstrip(";").split()[2:6]))
    return objects, connections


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


def check_patch(pd, patch):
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
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        check_patch(sys.argv[1], sys.argv[2])
    except Failed as fault:
        sys.exit(f"{sys.argv[2]}: {fault}")
