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
    platforms.Platform(name, 32 if name.endswith("32") else 64, "", "", "", "", "")
    for name in ("linux-amd64-32", "linux-arm64-32", "linux-armv7-32", "windows-amd64-32",
                 "linux-amd64-64", "linux-arm64-64"))


# Each rule's difference, as (rule, reference bits, other bits): the
# reference is x86 with 32-bit floats, the other ARM or 64-bit floats.
EXCUSED = [
    ("tininess", 0x00800000, 0x00000000),
    ("tininess", 0x80800000, 0x80000000),
    ("NaN", 0xFFC00000, 0x7FC00000),
    ("flushed", 0x00000001, 0x00000000),
    ("flushed", 0x807FFFFF, 0x80000000),
]
RULES = {"tininess": compare.tininess, "NaN": compare.default_nan, "flushed": compare.flushed}


class Rules(unittest.TestCase):
    def test_each_rule_takes_its_difference_only(self):
        # Every rule is one-sided: ARM flushes what x86 keeps, and not the
        # other way round; x86 makes the negative default NaN and ARM the
        # positive one; a 64-bit Pd flushes what a 32-bit one keeps. So each
        # pair is also tried with the sides swapped, which the rule must
        # refuse unless EXCUSED holds that order too.
        cases = [(rule, ref, other) for rule, ref, other in EXCUSED] + [
            # rule, reference bits, other bits, none of them excused
            ("tininess", 0x00800000, 0x80000000),  # the sign must stay
            ("tininess", 0x00800001, 0x00000000),  # only 2^-126 itself
            ("tininess", 0x00000001, 0x00000000),
            ("tininess", 0x00800000, 0x00800001),
            ("NaN", 0x7FC00000, 0xFFC00000),  # x86's default NaN is the negative one
            ("NaN", 0xFFC00001, 0x7FC00001),  # a NaN with a payload came from an input
            ("NaN", 0xFFC00000, 0x7F800000),  # infinity
            ("flushed", 0x00000001, 0x80000000),  # the sign must stay
            ("flushed", 0x00800000, 0x00000000),  # 2^-126 is normal
            ("flushed", 0x00000001, 0x00000002),
        ]
        for rule, ref, other in cases:
            for a, b in ((ref, other), (other, ref)):
                with self.subTest(rule=rule, ref=hex(a), other=hex(b)):
                    self.assertEqual(RULES[rule](a, b), (rule, a, b) in EXCUSED)

    def test_only_the_default_nans_pass_as_each_other(self):
        # x86's default NaN, 0xFFC00000, passes only against ARM's,
        # 0x7FC00000. Any other NaN is not the default NaN: its payload or
        # sign came from an input, and no rule excuses a difference there.
        cases = [
            # x86 bits, ARM bits, excused
            (0xFFC00000, 0x7FC00000, True),
            (0xFFC00000, 0x7FC00001, False),  # a payload on ARM
            (0xFFC00000, 0x7FA00000, False),  # a signalling NaN with a payload
            (0xFFC00000, 0x7FE00000, False),
            (0xFFC00000, 0x7FFFFFFF, False),
            (0xFFC00000, 0xFFC00001, False),
            (0xFFC00000, 0x7F800001, False),
            (0xFFC00001, 0x7FC00000, False),  # a payload on x86
            (0xFFE00000, 0x7FC00000, False),
            (0x7FC00001, 0x7FC00000, False),
            (0x7FA00000, 0x7FC00000, False),
            (0x7F800000, 0x7FC00000, False),  # infinity
        ]
        for x86, arm, excused in cases:
            with self.subTest(x86=hex(x86), arm=hex(arm)):
                self.assertEqual(compare.default_nan(x86, arm), excused)

    def test_rules_follow_the_platforms(self):
        cases = [
            (X86, ARM64, {"tininess", "NaN"}),
            (X86, ARMV7, {"tininess", "NaN"}),
            (X86_64BIT, ARM64_64BIT, {"tininess", "NaN"}),
            (X86, WINDOWS, set()),  # the same CPU: bit for bit
            (X86, X86_64BIT, {"flushed"}),
            # The reference is x86 with 32-bit floats; the rules take its
            # bits first, so with the sides swapped none of them applies.
            (ARM64, X86, set()),
            (ARMV7, X86, set()),
            (X86_64BIT, X86, set()),
        ]
        for ref, other, names in cases:
            with self.subTest(ref=ref.name, other=other.name):
                self.assertEqual(set(compare.rules_for(ref, other)), names)


class Compare(unittest.TestCase):
    def run_compare(self, ref, other, rules=None):
        """compare.compare on two outputs, by default with the tininess rule alone."""
        rules = {"tininess": compare.tininess} if rules is None else rules
        with contextlib.redirect_stdout(io.StringIO()):
            return compare.compare(ref.splitlines(), other.splitlines(), rules)

    def test_an_excused_sample_is_counted(self):
        bad, excused = self.run_compare("case a\nb0 00800000 3f800000\n", "case a\nb0 00000000 3f800000\n")
        self.assertFalse(bad)
        self.assertEqual(excused, {"tininess": 1})

    def test_a_difference_passes_only_in_its_own_direction(self):
        # Each rule's difference in a line of output, with every rule in
        # force: it passes with the reference first, and fails swapped.
        for rule, ref, other in EXCUSED:
            ref_lines, other_lines = (f"case a\nb0 3f800000 {bits:08x}\n" for bits in (ref, other))
            with self.subTest(rule=rule, ref=hex(ref), other=hex(other)):
                self.assertEqual(self.run_compare(ref_lines, other_lines, RULES), (False, {rule: 1}))
            with self.subTest(rule=rule, ref=hex(other), other=hex(ref)):
                self.assertTrue(self.run_compare(other_lines, ref_lines, RULES)[0])

    def test_arm_against_x86_passes_the_default_nan_only(self):
        # The rules that compare.py puts in force for ARM against x86.
        rules = compare.rules_for(X86, ARM64)
        cases = [
            # x86 sample, ARM sample, fails
            ("ffc00000", "7fc00000", False),
            ("ffc00000", "7fc00001", True),
            ("ffc00000", "7fa00000", True),
            ("ffc00001", "7fc00000", True),
        ]
        for x86, arm, fails in cases:
            with self.subTest(x86=x86, arm=arm):
                bad, _ = self.run_compare(f"case a\nb0 {x86}\n", f"case a\nb0 {arm}\n", rules)
                self.assertEqual(bad, fails)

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
