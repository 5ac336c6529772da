#!/usr/bin/env python3
"""Cost of the LV2 plug-ins, against the plainest LV2 plug-in and against
the LV2 plug-ins a DAW user would pick instead, in two tables:

1. lv2bench (Debian's lilv-utils) on every plug-in: each at its defaults
   (zarn's plug-ins then pass their input through), on silence, in wall
   time. lv2bench cannot set a control, so it cannot put an effect to work.
2. zarn_lv2_bench (bench/lv2_host_bench.cpp), a host on liblilv that loads
   each plug-in by URI as a DAW does, sets the controls that put it to work
   ("trig" on and restarted once a second, a peer's mode), feeds it noise
   and measures its CPU time. Each effect's stereo plug-in stands beside
   its mono one, and a plug-in with a length on the song's grid (synced
   to the tempo by default) also with the length in milliseconds and with
   a time:Position event in every run, as a host that sends its transport
   every cycle gives it.

Both run each plug-in for the same frames in blocks of each length asked
for (64 and 512: Pd's block and a DAW's usual one). Every round runs every
measurement once, in a fresh random order; the tables give medians over
the rounds, in ns per block and as a multiple of the plainest plug-in, the
LV2 example amplifier (eg-amp), measured in the same round, with the
smallest and largest of those multiples.

With --callgrind, instead of both tables, one that times nothing and so
holds under any load: the instructions (valgrind's callgrind) that each
row of zarn_lv2_bench takes per run, the host's loop included; the
section "LV2 plug-ins, instructions per run".

The rows are data: FLOOR, ZARN_ROWS (made for every effect from the build's
description) and each effect's LV2_PEERS in bench/peers/<effect>.py. With
--results, the tables go into that results file (bench/results.py) as the
section "LV2 plug-ins".
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "describe"))
sys.path.insert(0, os.path.join(HERE, "..", "lv2"))
import description  # noqa: E402
import generate  # noqa: E402  (the bundle's URIs)
import pd_bench  # noqa: E402  (each effect's peers)
import results  # noqa: E402

SECTION = "LV2 plug-ins"
CALLGRIND_SECTION = "LV2 plug-ins, instructions per run"
CALLGRIND_RUNS = (1000, 3000)  # runs of the two lengths whose difference counts
RATE = 48000  # lv2bench's rate, used by both tables


class Row:
    """One plug-in at one setting: `plugin` names the plug-in, `label` the
    row; `settings` maps port symbols to values; `restart` names a control
    that goes back to its default and on again once a second."""

    def __init__(self, plugin, uri, label=None, settings=None, restart=None, tempo=None):
        self.plugin = plugin
        self.uri = uri
        self.label = label or plugin
        self.settings = settings or {}
        self.restart = restart
        self.tempo = tempo  # BPM of a time:Position event in every run; None: no events


# The floor, as `*~` is in Pd: the LV2 specification's example amplifier,
# one multiplication per sample.
FLOOR = Row("LV2 example amp (eg-amp)", "http://lv2plug.in/plugins/eg-amp")


def symbol(selector):
    """The LV2 port symbol of a control: "gap-amt" -> "gap_amt"."""
    return selector.replace("-", "_")


def passing(e, stereo=False):
    """The plug-in passing its input, as it does until "trig" or "sel" puts
    it to work."""
    suffix = " stereo" if stereo else ""
    return Row(e.class_name + suffix, generate.URI_BASE + e.name + ("_stereo" if stereo else ""),
               "%s%s pass" % (e.class_name, suffix))


def working(e, stereo=False, settings=None, tempo=None, note=""):
    """At work, with its working setting and `settings`; restarted when it
    is switched on and off."""
    suffix = " stereo" if stereo else ""
    return Row(e.class_name + suffix, generate.URI_BASE + e.name + ("_stereo" if stereo else ""),
               "%s%s %s %g%s" % (e.class_name, suffix, *e.working, note),
               dict({symbol(e.working[0]): e.working[1]}, **(settings or {})),
               symbol(e.working[0]) if e.restarts else None, tempo)


def synced(e):
    """Whether the effect has a length on the song's grid."""
    return any((e.name, i.get("name")) in generate.TIMED for i in e.inputs)


# The rows of every effect: each entry makes a Row from the effect, or None.
ZARN_ROWS = [
    passing,
    working,
    # A length on the grid: in milliseconds instead, and at a tempo the
    # host sends in every run.
    lambda e: working(e, settings={"sync": 0}, note=", in ms") if synced(e) else None,
    lambda e: working(e, tempo=93, note=", tempo 93 each run") if synced(e) else None,
    # Two channels: two processors, one set of controls.
    lambda e: passing(e, stereo=True),
    lambda e: working(e, stereo=True),
]


def rows(effects):
    """Every row: the floor, then each effect's rows and its peers'."""
    peers = pd_bench.load_peers(effects)
    found = [FLOOR]
    for e in effects:
        found += [row for row in (make(e) for make in ZARN_ROWS) if row]
        for plugin, uri, settings in getattr(peers.get(e.name), "LV2_PEERS", []):
            label = plugin + "".join(", %s %g" % kv for kv in settings.items())
            found.append(Row(plugin, uri, label, settings))
    return found


def lv2bench(uri, block, frames, env):
    """ns per block that lv2bench gives `uri` (wall time)."""
    done = subprocess.run(["lv2bench", "-b", str(block), "-n", str(frames), uri],
                          capture_output=True, text=True, env=env)
    words = done.stdout.split()
    # "<seconds> <uri>"; a plug-in it skips prints nothing.
    if done.returncode != 0 or len(words) != 2 or words[1] != uri:
        sys.exit("lv2bench failed on %s:\n%s%s" % (uri, done.stdout, done.stderr))
    return float(words[0]) * 1e9 / (frames // block)


def host(program, row, block, frames, env):
    """(CPU ns per block, audio inputs, audio outputs) of `row` in
    zarn_lv2_bench."""
    done = subprocess.run(host_command(program, row, block, frames), capture_output=True, text=True, env=env)
    words = done.stdout.split()
    if done.returncode != 0 or len(words) != 4:
        sys.exit("zarn_lv2_bench failed on %s:\n%s%s" % (row.label, done.stdout, done.stderr))
    return float(words[0]), int(words[2]), int(words[3])


def host_command(program, row, block, frames):
    cmd = [program, "--block", str(block), "--frames", str(frames), "--rate", str(RATE)]
    if row.restart:
        cmd += ["--restart", row.restart]
    if row.tempo:
        cmd += ["--tempo", str(row.tempo)]
    return cmd + [row.uri] + ["%s=%r" % (symbol, float(value)) for symbol, value in row.settings.items()]


def instructions(program, row, block, env, work):
    """Instructions per run of `row` in zarn_lv2_bench: the difference of two
    lengths, so that loading the plug-in and lilv's world cancel out (the
    host runs a tenth more untimed, in both)."""
    counts = []
    for runs in CALLGRIND_RUNS:
        out = os.path.join(work, "callgrind.out")
        done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
                              + host_command(program, row, block, block * runs), capture_output=True, text=True,
                              env=env)
        found = re.search(r"Collected : (\d+)", done.stderr)
        if done.returncode != 0 or not found:
            sys.exit("callgrind failed on %s:\n%s" % (row.label, done.stderr))
        counts.append(int(found.group(1)))
        os.remove(out)
    return (counts[1] - counts[0]) / ((CALLGRIND_RUNS[1] - CALLGRIND_RUNS[0]) * 1.1)


def callgrind_table(program, found, blocks, env, work):
    """The lines of the section CALLGRIND_SECTION."""
    lines = [results.stamp("zarn_lv2_bench under valgrind's callgrind, instructions per run (the host's loop "
                           "included), from runs of %d and %d blocks; audio inputs x outputs in brackets"
                           % CALLGRIND_RUNS), "",
             "| %-52s |" % "plug-in" + "".join(" %12s | %8s |" % ("Ir per %d" % b, "x amp") for b in blocks),
             "|%s|" % ("-" * 54) + "".join("%s|%s|" % ("-" * 14, "-" * 10) for _ in blocks)]
    floor = {b: instructions(program, FLOOR, b, env, work) for b in blocks}
    for row in found:
        cells = ""
        for b in blocks:
            ir = floor[b] if row is FLOOR else instructions(program, row, b, env, work)
            cells += " %12.0f | %8.2f |" % (ir, ir / floor[b])
        _, ins, outs = host(program, row, blocks[0], blocks[0], env)
        lines.append("| %-52s |%s" % ("%s (%dx%d)" % (row.label, ins, outs), cells))
        print(lines[-1], file=sys.stderr)
    return lines


def table(title, rows, costs, floor, blocks):
    """The lines of one table: per row (label, key), each block length's
    median ns per block and median multiple of the floor's cost in the same
    round; costs[key + (block,)] holds a row's cost in each round."""
    lines = ["| %-52s |" % title + "".join(" %12s | %8s | %15s |" % ("ns per %d" % b, "x amp", "(min-max)")
                                            for b in blocks),
             "|%s|" % ("-" * 54) + "".join("%s|%s|%s|" % ("-" * 14, "-" * 10, "-" * 17) for _ in blocks)]
    for label, key in rows:
        cells = ""
        for b in blocks:
            runs = costs[key + (b,)]
            ratios = [c / f for c, f in zip(runs, costs[floor + (b,)])]
            cells += " %12.1f | %8.2f | %6.2f - %6.2f |" % (statistics.median(runs), statistics.median(ratios),
                                                            min(ratios), max(ratios))
        lines.append("| %-52s |%s" % (label, cells))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bundles", required=True, help="the folder holding the built zarn.lv2 (<build>/lv2)")
    ap.add_argument("--description", required=True, help="the build's zarn-effects.json")
    ap.add_argument("--host", required=True, help="the built zarn_lv2_bench")
    ap.add_argument("--lv2-path", default="/usr/lib/lv2", help="where the peers and LV2's own bundles are")
    ap.add_argument("--blocks", default="64,512", help="block lengths, comma-separated")
    ap.add_argument("--seconds", type=float, default=60, help="seconds of audio at 48 kHz per measurement")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--callgrind", metavar="WORK", help="instructions per run instead of times, valgrind's "
                    "files in WORK")
    ap.add_argument("--results", metavar="FILE", help="the results file to put the tables into, "
                    "e.g. bench/RESULTS.md")
    args = ap.parse_args()

    blocks = [int(b) for b in args.blocks.split(",")]
    frames = int(args.seconds * RATE)
    if frames < max(blocks):
        sys.exit("--seconds %g is less than a block" % args.seconds)
    env = dict(os.environ, LV2_PATH=os.path.abspath(args.bundles) + os.pathsep + args.lv2_path)
    found = rows(description.load(args.description))
    if args.callgrind:
        os.makedirs(args.callgrind, exist_ok=True)
        lines = callgrind_table(args.host, found, blocks, env, args.callgrind)
        print("\n".join(lines))
        if args.results:
            results.write_section(args.results, CALLGRIND_SECTION, lines)
        return
    plugins = {}  # lv2bench: each plug-in once, by URI
    for row in found:
        plugins.setdefault(row.uri, row.plugin)

    # Every measurement of a round: ("lv2bench", uri, block) or ("host", label, block).
    jobs = [("lv2bench", uri, b) for uri in plugins for b in blocks] + \
           [("host", row.label, b) for row in found for b in blocks]
    by_label = {row.label: row for row in found}
    costs = {job: [] for job in jobs}
    channels = {}
    load = os.getloadavg()[0]
    for r in range(args.rounds):
        random.shuffle(jobs)
        for job in jobs:
            kind, name, b = job
            if kind == "lv2bench":
                costs[job].append(lv2bench(name, b, frames, env))
            else:
                cost, ins, outs = host(args.host, by_label[name], b, frames, env)
                costs[job].append(cost)
                channels[name] = "%dx%d" % (ins, outs)
        print("round %d/%d done" % (r + 1, args.rounds), file=sys.stderr)

    lines = [results.stamp("%g s of audio at %d Hz per measurement in blocks of %s, medians of %d "
                           "interleaved rounds, load average %.1f at the start"
                           % (args.seconds, RATE, " and ".join(map(str, blocks)), args.rounds, load)),
             "",
             "lv2bench, every plug-in at its defaults (zarn's pass their input through), on silence, "
             "wall time:",
             ""]
    lines += table("plug-in", [(plugins[uri], ("lv2bench", uri)) for uri in plugins], costs,
                   ("lv2bench", FLOOR.uri), blocks)
    lines += ["",
              "zarn_lv2_bench (a host on liblilv), each plug-in at the settings shown, on noise, CPU time; "
              "audio inputs x outputs in brackets:",
              ""]
    lines += table("plug-in", [("%s (%s)" % (row.label, channels[row.label]), ("host", row.label))
                               for row in found], costs, ("host", FLOOR.label), blocks)
    print("\n".join(lines))
    if args.results:
        os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
        results.write_section(args.results, SECTION, lines)


if __name__ == "__main__":
    main()
