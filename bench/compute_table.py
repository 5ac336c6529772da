#!/usr/bin/env python3
"""Turns the JSON of zarn_bench into a table: ns per block and per sample
(for a crowd, per object), each against a plain copy of the block, what
the signal routine adds to `compute` in the steady state, and what an LV2
run adds to `compute` plus a copy of its output. Reads the JSON on
standard input; with repetitions, the medians are used. Prints the table,
and with --results puts it into that results file (bench/results.py) as
the section "Processors and signal routine (Google Benchmark)"."""
import argparse
import json
import sys

import results

SECTION = "Processors and signal routine (Google Benchmark)"


def table(data, interleaved=False):
    """The lines of the table and of the signal routine's share; with
    `interleaved`, the repetitions ran interleaved at random."""
    ns = {}
    repetitions = 1
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        repetitions = b.get("repetitions", repetitions)
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        # A crowd's iteration runs one block of each of its objects.
        name = b["run_name"]
        objects = int(name.rsplit("_", 1)[1]) if "crowd_of_" in name else 1
        ns[name] = b["cpu_time"] * scale / objects
    # Repetitions interleaved at random leave the benchmarks in any order:
    # the floors first, as they came, then each plug-in's rows by stage, a
    # stage's pass-through first.
    def order(name):
        parts = name.split("/")
        if len(parts) == 1:
            return (False, name != "Copy", name)
        return (True, parts[0], parts[1], parts[2:] != ["pass"], name)
    ns = dict(sorted(ns.items(), key=lambda item: order(item[0])))
    block = 64
    copy = ns["Copy"]
    load = data.get("context", {}).get("load_avg", [])
    lines = [results.stamp("zarn_bench, CPU time, %s%s%s" % (
                 "medians of %d repetitions" % repetitions if repetitions > 1 else "one run",
                 " interleaved at random" if interleaved else "",
                 ", load average %.1f at the start" % load[0] if load else "")),
             "",
             "| %-38s | %12s | %13s | %8s |" % ("benchmark", "ns per block", "ns per sample", "x copy"),
             "|%s|%s|%s|%s|" % ("-" * 40, "-" * 14, "-" * 15, "-" * 10)]
    for name, t in ns.items():
        lines.append("| %-38s | %12.1f | %13.3f | %8.2f |" % (name, t, t / block, t / copy))
    lines += ["", "Signal routine over compute, steady state (effect mode):", ""]
    for name in ns:
        if name.endswith("/compute/effect"):
            plugin = name.split("/")[0]
            steady = ns.get(plugin + "/perform/steady")
            if steady:
                lines.append("- %s: %+.1f ns per block (%+.0f%%)" % (
                    plugin, steady - ns[name], 100 * (steady / ns[name] - 1)))
    runs = [name for name in ns if "/lv2_run/" in name and name.replace("/lv2_run/", "/compute_copy/") in ns]
    if runs:
        lines += ["", "LV2 run over compute plus a copy, 64-sample runs:", ""]
        for name in runs:
            plugin, _, mode = name.split("/")
            base = ns[name.replace("/lv2_run/", "/compute_copy/")]
            lines.append("- %s %s: %+.1f ns per block (%+.0f%%)" % (
                plugin, mode, ns[name] - base, 100 * (ns[name] / base - 1)))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--results", metavar="FILE", help="the results file to put the table into, "
                    "e.g. bench/RESULTS.md")
    ap.add_argument("--interleaved", action="store_true", help="the repetitions ran interleaved at random "
                    "(--benchmark_enable_random_interleaving)")
    args = ap.parse_args()
    lines = table(json.load(sys.stdin), args.interleaved)
    print("\n".join(lines))
    if args.results:
        results.write_section(args.results, SECTION, lines)


if __name__ == "__main__":
    main()
