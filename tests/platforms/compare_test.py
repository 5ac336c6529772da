#!/usr/bin/env python3
"""The rules by which compare.py lets two builds' outputs differ: each
excuses its one documented difference and nothing near it."""
import contextlib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402
import platforms  # noqa: E402  (compare.py put tools/ on the path)

X86, ARM64, ARMV7, WINDOWS, X86_64BIT, ARM64_64BIT = (
    platforms.Platform(name, 32 if name.endswith("32") else 64, "", "", "", "")
    for name in ("linux-amd64-32", "linux-arm64-32", "linux-armv7-32", "windows-amd64-32",
                 "linux-amd64-64", "linux-arm64-64"))


class Rules(unittest.TestCase):
    def test_each_rule_takes_its_difference_only(self):
        cases = [
            # rule, reference bits, other bits, excused
            ("tininess", 0x00800000, 0x00000000, True),
            ("tininess", 0x80800000, 0x80000000, True),
            ("tininess", 0x00800000, 0x80000000, False),  # the sign must stay
            ("tininess", 0x00800001, 0x00000000, False),  # only 2^-126 itself
            ("tininess", 0x00000001, 0x00000000, False),
            ("tininess", 0x00800000, 0x00800001, False),
            ("NaN", 0xFFC00000, 0x7FC00000, True),
            ("NaN", 0x7FC00000, 0xFFC00000, False),  # x86's default NaN is the negative one
            ("NaN", 0xFFC00001, 0x7FC00001, False),  # a NaN with a payload came from an input
            ("NaN", 0xFFC00000, 0x7F800000, False),  # infinity
            ("flushed", 0x00000001, 0x00000000, True),
            ("flushed", 0x807FFFFF, 0x80000000, True),
            ("flushed", 0x00000001, 0x80000000, False),  # the sign must stay
            ("flushed", 0x00800000, 0x00000000, False),  # 2^-126 is normal
            ("flushed", 0x00000001, 0x00000002, False),
        ]
        rules = {"tininess": compare.tininess, "NaN": compare.default_nan, "flushed": compare.flushed}
        for rule, ref, other, excused in cases:
            with self.subTest(rule=rule, ref=hex(ref), other=hex(other)):
                self.assertEqual(rules[rule](ref, other), excused)

    def test_rules_follow_the_platforms(self):
        cases = [
            (X86, ARM64, {"tininess", "NaN"}),
            (X86, ARMV7, {"tininess", "NaN"}),
            (X86_64BIT, ARM64_64BIT, {"tininess", "NaN"}),
            (X86, WINDOWS, set()),  # the same CPU: bit for bit
            (X86, X86_64BIT, {"flushed"}),
        ]
        for ref, other, names in cases:
            with self.subTest(ref=ref.name, other=other.name):
                self.assertEqual(set(compare.rules_for(ref, other)), names)


class Compare(unittest.TestCase):
    RULES = {"tininess": compare.tininess}

    def run_compare(self, ref, other):
        with contextlib.redirect_stdout(io.StringIO()):
            return compare.compare(ref.splitlines(), other.splitlines(), self.RULES)

    def test_an_excused_sample_is_counted(self):
        bad, excused = self.run_compare("case a\nb0 00800000 3f800000\n", "case a\nb0 00000000 3f800000\n")
        self.assertFalse(bad)
        self.assertEqual(excused, {"tininess": 1})

    def test_differences_that_no_rule_excuses_fail(self):
        cases = [
            ("another sample", "case a\nb0 00800000 3f800000\n", "case a\nb0 00800000 3f800001\n"),
            ("a double", "case a\nb0 d3ff0000000000001\n", "case a\nb0 d3ff0000000000002\n"),
            ("a console line", "case a\npost: 1\n", "case a\npost: 2\n"),
            ("a line more", "case a\nb0 00000000\n", "case a\nb0 00000000\nb1 00000000\n"),
            ("a sample more", "case a\nb0 00000000\n", "case a\nb0 00000000 00000000\n"),
            ("a case missing", "case a\ncase b\n", "case a\n"),
            ("an excused sample in a line", "case a\npost: 00800000\n", "case a\npost: 00000000\n"),
        ]
        for name, ref, other in cases:
            with self.subTest(name):
                self.assertTrue(self.run_compare(ref, other)[0])


if __name__ == "__main__":
    unittest.main()
