#!/usr/bin/env python3
"""The web binding's cost in Chromium beside the processors' native
compute: bench/web_bench.mjs renders noise in headless Chromium through
each effect's AudioWorklet, a plain copy worklet and no worklet, and
zarn_web_native_bench times each processor's compute on the same 128-frame
blocks natively. The table, in ns per block of 128 frames:

  worklet      what the effect's worklet adds to a render without one: its
               whole process, with Chromium's AudioParams and the calls
  copy         the same for a plain copy worklet, the floor of any worklet
  in wasm      the processor alone in WebAssembly: the render with every
               block processed REPEAT more times, less the plain render,
               per extra time
  native       compute on this machine, natively (CPU time)

and the six effects in a chain, as a multiple of real time.

    web_bench.py --web build/web --native build/bench/zarn_web_native_bench
                 [--seconds 30 --rounds 5 --repeat 20] [--results bench/RESULTS.md]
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
    ap.add_argument("--repeat", type=int, default=20)
    ap.add_argument("--results", help="the results file to write the section into")
    args = ap.parse_args()
    load = os.getloadavg()[0]
    blocks = args.seconds * RATE / BLOCK
    native = {}
    out = subprocess.run([args.native, str(RATE), str(int(blocks)), str(args.rounds)],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        effect, mode, ns = line.split()
        native[(effect, mode)] = float(ns)
    env = dict(os.environ, NODE_MODULES=os.path.abspath(args.node_modules))
    browser = json.loads(subprocess.run(
        ["node", os.path.join(HERE, "web_bench.mjs"), args.web, str(RATE), str(args.seconds), str(args.rounds),
         str(args.repeat)], check=True, capture_output=True, text=True, env=env).stdout)
    per_block = {k: v * 1e9 / blocks for k, v in browser.items()}
    floor = per_block["no worklet"]
    copy = per_block["copy worklet"] - floor
    lines = [results.stamp("headless Chromium, OfflineAudioContext, %g s of noise at %d Hz per render, medians "
                           "of %d interleaved rounds, load average %.1f at the start; native compute in CPU time"
                           % (args.seconds, RATE, args.rounds, load)),
             "",
             "| effect | worklet | x copy | in wasm | native | wasm / native |",
             "|---|---:|---:|---:|---:|---:|",
             "| copy worklet | %.0f | 1.00 | | | |" % copy]
    for key, cost in per_block.items():
        parts = key.split(" ")
        if key in ("no worklet", "copy worklet") or key.startswith("all six") or parts[-1].startswith("x"):
            continue
        effect, mode = parts[0], " ".join(parts[1:])
        worklet = cost - floor
        wasm = (per_block["%s x%d" % (key, args.repeat + 1)] - cost) / args.repeat
        nat = native[(effect, "pass" if mode == "pass" else "work")]
        lines.append("| %s %s | %.0f | %s | %.0f | %.1f | %s |" % (effect + "~", mode, worklet, ratio(worklet, copy),
                                                                  wasm, nat, ratio(wasm, nat)))
    chain = per_block["all six in a chain, at work"]
    lines += ["", "All six effects in a chain, at work: %.0f ns per block, %s times faster than real time "
              "(a block lasts %.0f ns)." % (chain, ratio(BLOCK / RATE * 1e9, chain), BLOCK / RATE * 1e9)]
    print("\n".join(lines))
    if args.results:
        os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
        results.write_section(args.results, SECTION, lines)


if __name__ == "__main__":
    main()
