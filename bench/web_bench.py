#!/usr/bin/env python3
"""The web binding's cost beside the processors' native compute, in ns per
block of 128 frames:

  worklet      in headless Chromium (bench/web_bench.mjs), what an effect's
               AudioWorklet adds to an OfflineAudioContext's render of
               noise without one: its whole process, with Chromium's
               AudioParams and the calls into WebAssembly (wall time,
               medians of interleaved rounds)
  range        the fastest and the slowest round of the worklet, less the
               median render without one: the spread of a busy machine
  x copy       that as a multiple of what a plain copy worklet adds, the
               floor of any worklet; a copy worklet with four AudioParams
               (as many as an effect has) shows what Chromium spends on
               them every block
  wasm         the processor in WebAssembly alone, driven through the
               binding's C interface under Node.js, Chromium's engine
               (bench/web_wasm_bench.mjs, CPU time), one call per block
  native       its compute built for this machine (zarn_web_native_bench,
               CPU time)

With --baseline, the web folder of an earlier build, each effect has a
second row "(before)" with that build's module and worklet, measured in
the same rounds and runs: the change's before and after side by side.

and the six effects in a chain, in Chromium, as a multiple of real time,
and played live for the same time (beside no worklet), with the output's
underruns as Chromium counts them.

    web_bench.py --web build/web --native build/bench/zarn_web_native_bench --node-modules DIR
                 [--seconds 30 --rounds 7] [--baseline OLD_WEB] [--results bench/RESULTS.md]
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
import results  # noqa: E402

SECTION = "Web binding in Chromium"
RATE = 48000
BLOCK = 128


def median_of(runs):
    """Each row's median over runs ({row: value} each)."""
    return {k: sorted(r[k] for r in runs)[len(runs) // 2] for k in runs[0]}


def ratio(a, b):
    """a / b, or "-" where b is too small to divide by (a run too short to measure)."""
    return "%.2f" % (a / b) if b > 0 else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--web", required=True, help="the built page, <build>/web")
    ap.add_argument("--native", required=True, help="zarn_web_native_bench")
    ap.add_argument("--node-modules", required=True, help="node_modules holding puppeteer-core")
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--baseline", help="an earlier build's web folder, measured beside as rows '(before)'")
    ap.add_argument("--results", help="the results file to write the section into")
    args = ap.parse_args()
    load = os.getloadavg()[0]
    blocks = args.seconds * RATE / BLOCK
    def rows(command):
        out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        return {tuple(line.split()[:2]): float(line.split()[2]) for line in out.splitlines()}

    # Native and WebAssembly runs one after the other, three times, so that
    # both meet the machine's load alike; each run's rounds follow an
    # untimed one, by which V8 has compiled the hot code again, better.
    builds = {"": args.web}
    if args.baseline:
        builds[" (before)"] = args.baseline
    native_runs, wasm_runs = [], {label: [] for label in builds}
    for _ in range(3):
        native_runs.append(rows([args.native, str(RATE), str(int(blocks)), str(args.rounds)]))
        for label, folder in builds.items():
            wasm_runs[label].append(rows(["node", os.path.join(HERE, "web_wasm_bench.mjs"), folder, str(RATE),
                                          str(int(blocks)), str(args.rounds)]))
    native = median_of(native_runs)
    wasm = {label: median_of(runs) for label, runs in wasm_runs.items()}
    env = dict(os.environ, NODE_MODULES=os.path.abspath(args.node_modules))
    # Chromium's profile, in the build tree beside the native benchmark.
    work = os.path.join(os.path.dirname(os.path.abspath(args.native)), "web_bench")
    browser = json.loads(subprocess.run(
        ["node", os.path.join(HERE, "web_bench.mjs"), args.web, work, str(RATE), str(args.seconds), str(args.rounds)]
        + ([args.baseline] if args.baseline else []), check=True, capture_output=True, text=True, env=env).stdout)
    per_block = {k: v * 1e9 / blocks for k, v in browser["medians"].items()}
    floor = per_block["no worklet"]
    copy = per_block["copy worklet"] - floor
    params = per_block["copy worklet, 4 AudioParams"] - floor

    def spread(key):
        return "%.0f..%.0f" % tuple(v * 1e9 / blocks - floor for v in browser["ranges"][key])
    lines = [results.stamp("headless Chromium, OfflineAudioContext, %g s of noise at %d Hz per render, medians "
                           "of %d interleaved rounds, load average %.1f at the start; WebAssembly (under Node.js) and native "
                           "compute in CPU time, the median of 3 alternating runs of as many rounds each%s"
                           % (args.seconds, RATE, args.rounds, load,
                              "; rows '(before)' with the build in %s" % args.baseline if args.baseline else "")),
             "",
             "| effect | worklet | range | x copy | wasm | native | wasm / native |",
             "|---|---:|---:|---:|---:|---:|---:|",
             "| copy worklet | %.0f | %s | 1.00 | | | |" % (copy, spread("copy worklet")),
             "| copy worklet, 4 AudioParams | %.0f | %s | %s | | | |" % (params, spread("copy worklet, 4 AudioParams"),
                                                                     ratio(params, copy))]
    for key, cost in per_block.items():
        if key.startswith(("no worklet", "copy worklet", "all six")):
            continue
        label = " (before)" if key.endswith(" (before)") else ""
        effect, mode = key[:len(key) - len(label)].split(" ", 1)
        kind = (effect, "pass" if mode == "pass" else "work")
        worklet = cost - floor
        ns = wasm[label][kind]
        lines.append("| %s~ %s%s | %.0f | %s | %s | %.1f | %.1f | %s |" % (
            effect, mode, label, worklet, spread(key), ratio(worklet, copy), ns, native[kind], ratio(ns, native[kind])))
    lines += ["", "The wasm column includes the call from JavaScript into the module; one that returns at once "
              "costs %s ns." % ", before ".join("%.1f" % wasm[label][("call", "-")] for label in builds)]
    chain = per_block["all six in a chain, at work"]
    lines += ["", "All six effects in a chain, at work: %.0f ns per block, %s times faster than real time "
              "(a block lasts %.0f ns)." % (chain, ratio(BLOCK / RATE * 1e9, chain), BLOCK / RATE * 1e9)]
    for row, live in browser["live"].items():
        if live is None:
            lines.append("Played live, %s: this Chromium counts no underruns (no AudioContext.playbackStats)." % row)
            continue
        lines.append("Played live (AudioContext, Chromium's playbackStats), %s: %d underruns (%.3f s) in %.1f s."
                     % (row, live["underruns"], live["underrunSeconds"], live["seconds"]))
    print("\n".join(lines))
    if args.results:
        results.write_section(args.results, SECTION, lines)


if __name__ == "__main__":
    main()
