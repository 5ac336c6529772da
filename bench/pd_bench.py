#!/usr/bin/env python3
"""Cost of the plug-ins in real Pd, against Pd's cheapest signal object and
against what a user would pick instead.

Each variant is a patch with N copies of one unit (a plug-in object, a `*~`,
a cyclone peer, or a small group of Pd's own objects doing the same job),
fed from shared sources. Pd renders it in batch mode, as fast as it can,
for a fixed span of logical time; the CPU time of the whole Pd process is
measured. The same patch is also run for no time at all, and that run's CPU
time (loading the patch, creating the objects, building the signal chain)
is taken off. A unit's cost is then the difference from the empty patch of
the same round, divided by N and the number of blocks; every round runs all
variants in a fresh random order, and the table shows medians over the
rounds, as costs in ns per block and as ratios to `*~`.

The rows are data: REFERENCE_ROWS, EFFECT_ROWS (made for every effect) and
each effect's peers in bench/peers/. With --results, the table goes into
that results file (bench/results.py): a run of every row as the section
"Plug-ins in real Pd", a run of some rows (--only, --baseline) only under
a title of its own (--section).
"""
import argparse
import glob
import importlib.util
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile

BLOCK = 64
RATE = 44100

# The plug-ins, their inputs and their working settings come from the
# build's description of the effects (zarn-effects.json); bench/peers/
# <effect>.py holds what a user would pick instead of an effect, if anything.
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "describe"))
import description  # noqa: E402
import results  # noqa: E402

SECTION = "Plug-ins in real Pd"


class Unit:
    """One instance of a variant: its objects, its signal connections
    (object index in the unit or a source name -> object index, inlet), and
    the messages the restart sends to it (object index, inlet, when, text);
    `when` is "off" (at the restart) or "on" (5 ms later)."""

    def __init__(self, objects, wires, restart=(), creation=(), multichannel=False):
        self.objects = objects
        self.wires = wires
        self.restart = restart
        self.creation = creation  # (object index, inlet, message) sent at load
        self.multichannel = multichannel  # needs a Pd with multichannel signals (0.54 on)


def input_sources(effect):
    """The shared source of each signal input: the audio, or a constant
    signal of the input's usual value."""
    return [("audio", "osc~ 441") if i["kind"] == "audio" else
            ("%s %g" % (i["kind"], i["value"]), "sig~ %g" % i["value"]) for i in effect.inputs]


def zarn(effect, at_work):
    """A plug-in with its signal inputs wired from their sources (inlet 0 is
    the message inlet). At work, an effect switched on and off goes off and
    on again once a second, as a performer's "trig" would; another gets its
    working setting at load."""
    wires = [(src, 0, i + 1) for i, (src, _) in enumerate(input_sources(effect))]
    selector, value = effect.working
    restart, creation = [], []
    if at_work and effect.restarts:
        init = effect.control(selector).init
        restart = [(0, 0, "off", "%s %g" % (selector, init)), (0, 0, "on", "%s %g" % (selector, value))]
    elif at_work:
        creation = [(0, 0, "%s %g" % (selector, value))]
    return Unit([effect.class_name], wires, restart, creation)


CHANNELS = 8


def mono_objects(effect, count, multichannel=False):
    """`count` plug-ins side by side, each wired and set as one at work
    (`multichannel`: a row run only beside the bus rows)."""
    one = zarn(effect, True)
    n = len(one.objects)
    return Unit(one.objects * count,
                [(src, k * n + dest, inlet) for k in range(count) for src, dest, inlet in one.wires],
                [(k * n + t, inlet, when, text) for k in range(count) for t, inlet, when, text in one.restart],
                [(k * n + t, inlet, text) for k in range(count) for t, inlet, text in one.creation],
                multichannel)


def bus_object(effect, channels):
    """One plug-in at work on a bus of `channels` copies of the audio
    ([snake~ in]), its parameter inputs mono, so reused on every channel."""
    one = zarn(effect, True)
    kinds = [i["kind"] for i in effect.inputs]
    wires = [("audio", 0, k) for k in range(channels)]  # object 0: the bus
    wires += [(0 if kinds[inlet - 1] == "audio" else src, dest + 1, inlet) for src, dest, inlet in one.wires]
    return Unit(["snake~ in %d" % channels] + one.objects, wires,
                [(t + 1, inlet, when, text) for t, inlet, when, text in one.restart],
                [(t + 1, inlet, text) for t, inlet, text in one.creation], multichannel=True)


# The rows that every run holds: the empty patch, whose cost is taken off
# every other row, and `*~`, the unit of the ratios (label, unit); and the
# bus alone, whose cost is part of each "one object" row on 8 channels.
EMPTY, MUL = "empty", "*~"
REFERENCE_ROWS = [(EMPTY, None), (MUL, Unit(["*~ 0.5"], [("audio", 0, 0)])),
                  ("%d ch bus alone: [snake~ in %d]" % (CHANNELS, CHANNELS),
                   Unit(["snake~ in %d" % CHANNELS], [("audio", 0, k) for k in range(CHANNELS)],
                        multichannel=True))]

# The rows of every effect: each entry makes (label, unit) from the effect.
# A new kind of row for every plug-in is one more entry.
EFFECT_ROWS = [
    # Passing its input, as it does until "trig" or "sel" puts it to work.
    lambda e: ("%s pass" % e.class_name, zarn(e, False)),
    # At work, with its working setting.
    lambda e: ("%s %s %g" % (e.class_name, e.working[0], e.working[1]), zarn(e, True)),
    # At work on 8 channels: one object on an 8-channel bus, beside 8 mono
    # objects fed the same signals (a unit is the whole group). The bus
    # row also pays for its [snake~ in]; it runs only in a Pd with
    # multichannel signals, and so does its mono twin, to be compared there.
    lambda e: ("%s %d ch, one object" % (e.class_name, CHANNELS), bus_object(e, CHANNELS)),
    lambda e: ("%s %d ch, %d mono objects" % (e.class_name, CHANNELS, CHANNELS),
               mono_objects(e, CHANNELS, multichannel=True)),
]


def load_peers(effects):
    """bench/peers/<effect>.py of each effect that has one: its extra
    sources and its peer rows (label, Unit fields)."""
    names = {e.name for e in effects}
    peers = {}
    for path in sorted(glob.glob(os.path.join(HERE, "peers", "*.py"))):
        name = os.path.basename(path)[:-3]
        if name not in names:
            sys.exit("%s: no effect %s in the description" % (path, name))
        spec = importlib.util.spec_from_file_location("peers_" + name, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        peers[name] = module
    return peers


def sources(effects, peers):
    """Every source the patches hold, each once, by name."""
    found = {}
    for e in effects:
        found.update(input_sources(e))
        found.update(getattr(peers.get(e.name), "SOURCES", []))
    return list(found.items())


def variants(effects, peers, table_prefix):
    """Every variant: (label, group, unit). The group names the plug-in that
    the row is compared with; None for the reference rows."""
    v = [(label, None, unit) for label, unit in REFERENCE_ROWS]
    for e in effects:
        for row in EFFECT_ROWS:
            label, unit = row(e)
            v.append((label, e.class_name, unit))
        for label, fields in getattr(peers.get(e.name), "PEERS", []):
            fields = dict(fields, objects=[o.replace("$T", table_prefix + "$N") for o in fields["objects"]])
            v.append((label, e.class_name, Unit(**fields)))
    return v


def make_patch(unit, instances, seconds, shared):
    """The text of a patch with `instances` copies of `unit`, fed from the
    `shared` sources."""
    lines = ["#N canvas 0 0 800 600 12;"]
    count = 0

    def obj(text, kind="obj"):
        nonlocal count
        lines.append("#X %s 0 0 %s;" % (kind, text))
        count += 1
        return count - 1

    wires = []
    load = obj("loadbang")
    dsp_on = obj("\\; pd dsp 1", "msg")
    stop = obj("delay %d" % (seconds * 1000))
    quit_msg = obj("\\; pd quit", "msg")
    wires += [(load, 0, dsp_on, 0), (load, 0, stop, 0), (stop, 0, quit_msg, 0)]
    source = {name: obj(text) for name, text in shared}
    metro = obj("metro 1000")
    fire = obj("t b b")
    later = obj("delay 5")
    wires += [(load, 0, metro, 0), (metro, 0, fire, 0), (fire, 0, later, 0)]

    if unit:
        boxes = {}  # message text and moment -> message box
        for n in range(instances):
            base = count
            for text in unit.objects:
                obj(text.replace("$N", str(n)))
            for src, dest, inlet in unit.wires:
                start = source[src] if isinstance(src, str) else base + src
                wires.append((start, 0, base + dest, inlet))
            for target, inlet, when, text in unit.restart:
                key = (when, text, inlet)
                if key not in boxes:
                    boxes[key] = obj(text, "msg")
                    wires.append(((fire, 1) if when == "off" else (later, 0)) + (boxes[key], 0))
                wires.append((boxes[key], 0, base + target, inlet))
            for target, inlet, text in unit.creation:
                key = ("load", text, inlet)
                if key not in boxes:
                    boxes[key] = obj(text, "msg")
                    wires.append((load, 0, boxes[key], 0))
                wires.append((boxes[key], 0, base + target, inlet))
    lines += ["#X connect %d %d %d %d;" % w for w in wires]
    return "\n".join(lines) + "\n"


def cpu_seconds(pd, patch, paths):
    """CPU time (user + system) of one batch run of Pd on `patch`."""
    cmd = [pd, "-nogui", "-noaudio", "-nomidi", "-nrt", "-batch", "-stderr", "-r", str(RATE)]
    for p in paths:
        cmd += ["-path", p]
    cmd.append(patch)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    text = proc.stderr.decode(errors="replace")
    if proc.returncode != 0 or "couldn't create" in text or "error" in text.lower():
        sys.exit("pd failed on %s:\n%s" % (patch, text))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def has_multichannel(version):
    """Whether a Pd that names itself so (pd_version) has multichannel signals."""
    numbers = version.split()[-1].split("-")[0].split(".")
    try:
        return tuple(int(v) for v in numbers[:2]) >= (0, 54)
    except ValueError:
        return False


def pd_version(pd):
    """"Pd 0.53.1", as `pd -version` names itself."""
    try:
        done = subprocess.run([pd, "-version"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        text = (done.stdout + done.stderr).split()
    except OSError:
        text = []
    return text[0].replace("Pd-", "Pd ") if text else pd


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--plugins", required=True, help="folder with the built plug-ins")
    ap.add_argument("--description", required=True, help="the build's zarn-effects.json")
    ap.add_argument("--pd", default="pd")
    ap.add_argument("--cyclone", default="/usr/lib/pd/extra/cyclone")
    ap.add_argument("--instances", type=int, default=300)
    ap.add_argument("--seconds", type=int, default=60, help="logical seconds of audio rendered")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="", help="run only rows whose label contains this")
    ap.add_argument("--baseline", help="folder with an earlier build of the plug-ins: each "
                    "plug-in row is run with it too, interleaved, as a row marked 'before'")
    ap.add_argument("--results", metavar="FILE", help="the results file to put the table into, "
                    "e.g. bench/RESULTS.md")
    ap.add_argument("--section", metavar="TITLE", help="the table's section in the results file "
                    "(default for a run of every row: '%s')" % SECTION)
    args = ap.parse_args()
    # A run of some rows only does not stand in for the whole table.
    section = args.section or (None if args.only or args.baseline else SECTION)
    if args.results and not section:
        print("%s: a run with --only or --baseline goes there only with --section TITLE; "
              "this one is not written" % args.results, file=sys.stderr)

    effects = description.load(args.description)
    peers = load_peers(effects)
    shared = sources(effects, peers)
    rows = [r for r in variants(effects, peers, "zb") if r[2] is None or r[0] == MUL or args.only in r[0]]
    if not has_multichannel(pd_version(args.pd)):
        skipped = [label for label, _, unit in rows if unit and unit.multichannel]
        rows = [r for r in rows if not (r[2] and r[2].multichannel)]
        if skipped:
            print("%s has no multichannel signals: the %d rows on %d channels need Pd 0.54 or later "
                  "(--pd, e.g. build/hosts/trixie-32/pd from tools/pd_hosts.py)"
                  % (pd_version(args.pd), len(skipped), CHANNELS), file=sys.stderr)
    plugins = {label: args.plugins for label, _, _ in rows}
    if args.baseline:
        # Each row with a plug-in again with the earlier plug-ins, in the
        # same rounds, listed right below it.
        classes = {e.class_name for e in effects}
        paired = []
        for label, group, unit in rows:
            paired.append((label, group, unit))
            if unit and any(o.split()[0] in classes for o in unit.objects):
                paired.append((label + " (before)", group, unit))
                plugins[label + " (before)"] = args.baseline
        rows = paired
    blocks = args.seconds * RATE // BLOCK
    with tempfile.TemporaryDirectory(prefix="zarn-pd-bench-") as tmp:
        patches = {}
        for label, _, unit in rows:
            for seconds in (args.seconds, 0):
                path = os.path.join(tmp, "v%d.pd" % len(patches))
                with open(path, "w") as f:
                    f.write(make_patch(unit, args.instances, seconds, shared))
                patches[label, seconds] = path
        costs = {label: [] for label, _, _ in rows}  # ns per unit per block, per round
        empties = []
        for r in range(args.rounds):
            order = list(patches)
            random.shuffle(order)
            times = {key: cpu_seconds(args.pd, patches[key], [plugins[key[0]], args.cyclone])
                     for key in order}
            running = {label: times[label, args.seconds] - times[label, 0] for label, _, _ in rows}
            empties.append(running[EMPTY])
            for label, _, _ in rows:
                costs[label].append((running[label] - running[EMPTY]) * 1e9 / (args.instances * blocks))
            print("round %d/%d done" % (r + 1, args.rounds), file=sys.stderr)

    mul = costs[MUL]
    before = "; rows marked 'before' with the plug-ins of %s" % args.baseline if args.baseline else ""
    lines = [results.stamp("%s, %d instances, %d s at %d Hz in blocks of %d (%d blocks), medians of %d rounds; "
                           "the empty patch took %.3f s CPU for the rendering%s"
                           % (pd_version(args.pd), args.instances, args.seconds, RATE, BLOCK, blocks,
                              args.rounds, statistics.median(empties), before)),
             "",
             "| %-46s | %13s | %9s | %15s |" % ("unit", "ns per block", "x *~", "x *~ (min-max)"),
             "|%s|%s|%s|%s|" % ("-" * 48, "-" * 15, "-" * 11, "-" * 17)]
    for label, _, _ in rows:
        if label == EMPTY:
            continue
        ratios = [c / m for c, m in zip(costs[label], mul)]
        lines.append("| %-46s | %13.1f | %9.2f | %6.2f - %6.2f |" % (
            label, statistics.median(costs[label]), statistics.median(ratios), min(ratios), max(ratios)))
    print("\n".join(lines))
    if args.results and section:
        results.write_section(args.results, section, lines)


if __name__ == "__main__":
    main()
