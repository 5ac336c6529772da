#!/usr/bin/env python3
"""Runs the platform runner built as WebAssembly, under Node.js, and the
x86-64 runner on the x86-64 plug-in of one effect, and fails unless both
print the same, case by case, sample by sample (tests/platforms/compare.py
compares). WebAssembly has one floating-point mode, with subnormals kept,
so the x86-64 runner runs its cases in the CPU's default mode too
(--default-mode): no difference is excused.

Usage: compare_wasm.py --node NODE --wasm-runner zarn_runner.js --runner zarn_runner
                       --plugin zarn/gl_name~.l_amd64 --out DIR gl_name
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platforms"))
import compare  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--node", required=True)
    parser.add_argument("--wasm-runner", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("effect")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    # Node.js's own fetch cannot read the module from a path; emscripten's
    # loader then reads the file itself.
    wasm = compare.output_lines([args.node, "--no-experimental-fetch", args.wasm_runner, f"{args.effect}~.wasm"],
               os.path.join(args.out, "wasm.txt"))
    native = compare.output_lines([args.runner, "--default-mode", args.plugin], os.path.join(args.out, "linux-amd64-32.txt"))
    bad, excused = compare.compare(native, wasm, {})
    if bad or excused:
        sys.exit(f"WebAssembly differs from x86-64; both outputs in {args.out}")
    blocks = sum(line.startswith("b") for line in native)
    print(f"{blocks} blocks of output, WebAssembly as x86-64")


if __name__ == "__main__":
    main()
