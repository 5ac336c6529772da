#!/usr/bin/env python3
"""The LV2 bundle's releases (lv2/releases.txt) grow as hosts read them:
each an even, non-zero minor version, each (minor, micro) above the one
before, the project versions growing too, and the project's version among
them. First a table of made-up histories, to show what the check refuses.

    releases_test.py --releases lv2/releases.txt --version 0.1.0
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "lv2"))
import generate  # noqa: E402
from check_bundle import finish  # noqa: E402

# (what, releases, whether the check accepts them)
CASES = [
    ("one release", [("0.1.0", 2, 0)], True),
    ("micro grows", [("0.1.0", 2, 0), ("0.1.1", 2, 1)], True),
    ("minor grows, micro back to 0", [("0.1.0", 2, 4), ("1.0.0", 4, 0)], True),
    ("the same LV2 version twice", [("0.1.0", 2, 0), ("0.2.0", 2, 0)], False),
    ("micro goes back", [("0.1.0", 2, 3), ("0.1.1", 2, 2)], False),
    ("minor goes back", [("0.1.0", 4, 0), ("0.2.0", 2, 9)], False),
    ("odd minor: a development release", [("0.1.0", 1, 0)], False),
    ("minor 0: a development release", [("0.1.0", 0, 5)], False),
    ("project version goes back", [("0.2.0", 2, 0), ("0.1.9", 2, 1)], False),
    ("project version 1.0.0 after 0.10.0", [("0.10.0", 2, 0), ("1.0.0", 2, 1)], True),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--releases", required=True)
    parser.add_argument("--version", required=True, help="the project's version")
    args = parser.parse_args()
    failures = []
    for what, releases, accepted in CASES:
        problems = generate.release_problems(releases)
        if (not problems) != accepted:
            failures.append(f"{what}: {'refused' if problems else 'accepted'} {problems}")
    releases = generate.read_releases(args.releases)
    failures += [f"{args.releases}: {p}" for p in generate.release_problems(releases)]
    if args.version not in [r[0] for r in releases]:
        failures.append(f"{args.releases}: no release {args.version}")
    finish(failures, f"ok: {len(releases)} release(s), the LV2 versions grow")


if __name__ == "__main__":
    main()
