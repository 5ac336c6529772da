#!/usr/bin/env python3
"""Runs the runner of two builds (rows of cmake/platforms.txt) on one
plug-in and fails unless both print the same, case by case, sample by
sample. Only these differences of the hardware pass, each by its exact rule:

ARM against x86:
  tininess   Under flush-to-zero, x86 decides whether a result is tiny after
             rounding and ARM before, so a result that rounds up to 2^-126
             stays 2^-126 on x86 and becomes zero on ARM: the x86 sample is
             +-2^-126 (0x00800000, 0x80800000), the ARM one zero of the same
             sign.
  NaN        A NaN that an operation makes from numbers (inf - inf, 0 * inf)
             is 0xFFC00000 on x86 and 0x7FC00000 on ARM.
64-bit floats against 32-bit:
  flushed    A Pd with 64-bit floats flushes a subnormal float to zero when
             it widens it to its double samples (and when the frame narrows
             a double that small): the 32-bit sample is a subnormal, the
             64-bit one zero of the same sign.

Usage: compare.py [--binding pd|lv2] --build REFERENCE=DIR --build PLATFORM=DIR
                  [--wine-prefix DIR] --out DIR EFFECT REFERENCE PLATFORM
e.g.   compare.py --build linux-amd64-32=build --build linux-arm64-32=build/platforms/linux-arm64-32
                  --out /tmp/name gl_name linux-amd64-32 linux-arm64-32

REFERENCE is the build the other is held to (x86, 32-bit floats); --build
names each side's build folder. --binding says whose runner drives the
effect: the Pd plug-in's (runner.cpp, the default), or the LV2 bundle's
(tests/lv2/runner.cpp), which prints the same kind of lines.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import platforms  # noqa: E402

SIGN = 0x80000000
SMALLEST_NORMAL = 0x00800000
X86_DEFAULT_NAN = 0xFFC00000
ARM_DEFAULT_NAN = 0x7FC00000


def tininess(ref, other):
    return ref & ~SIGN == SMALLEST_NORMAL and other == ref & SIGN


def default_nan(ref, other):
    return ref == X86_DEFAULT_NAN and other == ARM_DEFAULT_NAN


def flushed(ref, other):
    return ref & 0x7F800000 == 0 and ref & 0x007FFFFF != 0 and other == ref & SIGN


def rules_for(ref, other):
    """The rules that excuse differences between the two platforms."""
    rules = {}
    if ref.cpu != other.cpu and other.cpu.startswith("arm"):
        rules.update({"tininess": tininess, "NaN": default_nan})
    if ref.float == 32 and other.float == 64:
        rules["flushed"] = flushed
    return rules


def runner(binding, platform, build, effect):
    """The command line of the build's runner for one effect, but for how
    the platform's programs run here."""
    exe = ".exe" if platform.os == "windows" else ""
    if binding == "lv2":
        return [os.path.join(build, "tests", "lv2", "zarn_lv2_runner" + exe), platform.lv2_binary(build), effect]
    # On Windows beside the stand-in pd.dll that the plug-ins import.
    folder = os.path.join(build, "tests", "platforms", "bin" if platform.os == "windows" else "")
    return [os.path.join(folder, "zarn_runner" + exe), platform.plugin(build, effect)]


def run(binding, platform, build, effect, wine_prefix, out):
    program, *arguments = runner(binding, platform, build, effect)
    command = platform.command(program, wine_prefix) + arguments
    return output_lines(command, os.path.join(out, platform.name + ".txt"))


def output_lines(command, path):
    """The lines `command` prints, kept in the file at `path`; exits on failure."""
    with open(path, "w") as stdout:
        done = subprocess.run(command, stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stderr}")
    with open(path) as fh:
        return fh.read().splitlines()


def cases(lines):
    """{case name: its lines}, in order; the lines before the first case as "(setup)"."""
    found, name = {"(setup)": []}, "(setup)"
    for line in lines:
        if line.startswith("case "):
            name = line[len("case "):]
            found[name] = []
        found[name].append(line)
    return found


def sample(word):
    """The bits of a sample printed as a float's, or None (a double's, "d...")."""
    return int(word, 16) if len(word) == 8 else None


def compare_line(ref, other, rules, excused):
    """None when the lines agree (counting excused samples), else what differs."""
    if ref == other:
        return None
    a, b = ref.split(), other.split()
    if not (a and b and a[0] == b[0] and a[0].startswith("b") and len(a) == len(b)):
        return "the lines differ"
    for k, (x, y) in enumerate(zip(a[1:], b[1:])):
        if x == y:
            continue
        bits = (sample(x), sample(y))
        rule = None if None in bits else next((n for n, r in rules.items() if r(*bits)), None)
        if rule is None:
            return f"sample {k}: {x} against {y}"
        excused[rule] = excused.get(rule, 0) + 1
    return None


def compare(ref_lines, other_lines, rules):
    ref_cases, other_cases = cases(ref_lines), cases(other_lines)
    excused, bad = {}, False
    for name in list(ref_cases) + [n for n in other_cases if n not in ref_cases]:
        a, b = ref_cases.get(name), other_cases.get(name)
        if a is None or b is None:
            print(f"MISSING on one side: {name}")
            bad = True
            continue
        problem = None if len(a) == len(b) else f"{len(a)} lines against {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            if problem:
                break
            what = compare_line(x, y, rules, excused)
            if what:
                problem = f"line {i} of the case, {what}\n  {x[:160]}\n  {y[:160]}"
        print(f"DIFFERENT: {name}: {problem}" if problem else f"same: {name}")
        bad = bad or bool(problem)
    return bad, excused


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binding", choices=("pd", "lv2"), default="pd")
    parser.add_argument("--build", action="append", default=[], metavar="NAME=DIR")
    parser.add_argument("--wine-prefix")
    parser.add_argument("--out", required=True)
    parser.add_argument("effect")
    parser.add_argument("reference")
    parser.add_argument("platform")
    args = parser.parse_args()
    builds = dict(b.split("=", 1) for b in args.build)
    for name in (args.reference, args.platform):
        if name not in builds:
            parser.error(f"no build folder for {name}: --build {name}=DIR")
    os.makedirs(args.out, exist_ok=True)
    sides = []
    for name in (args.reference, args.platform):
        p = platforms.by_name(name)
        sides.append((p, run(args.binding, p, builds[name], args.effect, args.wine_prefix, args.out)))
    (ref, ref_lines), (other, other_lines) = sides
    rules = rules_for(ref, other)
    bad, excused = compare(ref_lines, other_lines, rules)
    blocks = sum(line.startswith("b") for line in ref_lines)
    for rule, count in sorted(excused.items()):
        print(f"excused by the rule '{rule}': {count} samples")
    if bad:
        sys.exit(f"{other.name} differs from {ref.name}; both outputs in {args.out}")
    print(f"{blocks} blocks of output, {other.name} as {ref.name}")


if __name__ == "__main__":
    main()
