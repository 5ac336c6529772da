#!/usr/bin/env python3
"""The results file (results.py): each run replaces its own section only,
and the Google Benchmark table lands in its section."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import results  # noqa: E402


class Sections(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "RESULTS.md")

    def tearDown(self):
        self.dir.cleanup()

    def text(self):
        with open(self.path) as fh:
            return fh.read()

    def test_a_new_file_starts_with_the_preamble(self):
        results.write_section(self.path, "A", ["a"])
        self.assertEqual(self.text(), results.PREAMBLE + "\n## A\n\na\n")

    def test_a_run_replaces_its_own_section_in_place(self):
        # "A, more" begins as "A" does, and is another section.
        for title, body in [("A", "a1"), ("A, more", "m1"), ("B", "b1"), ("A", "a2\n\n| t |"), ("B", "b2")]:
            results.write_section(self.path, title, [body])
        self.assertEqual(self.text(), results.PREAMBLE + "\n## A\n\na2\n\n| t |\n\n## A, more\n\nm1\n\n## B\n\nb2\n")

    def test_a_stamp_names_the_day_the_machine_and_the_run(self):
        line = results.stamp("zarn_bench")
        self.assertRegex(line, r"^\d{4}-\d{2}-\d{2}, .+, \d+ cores.*: zarn_bench\.$")


class ComputeTable(unittest.TestCase):
    def test_the_medians_go_into_their_section(self):
        def bench(name, aggregate, ns):
            return {"run_name": name, "run_type": "aggregate", "aggregate_name": aggregate,
                    "repetitions": 5, "time_unit": "ns", "cpu_time": ns}
        data = {"benchmarks": [bench("Copy", "mean", 9.0), bench("Copy", "median", 4.0),
                               bench("gl_x/compute/effect", "median", 40.0),
                               bench("gl_x/perform/steady", "median", 50.0),
                               bench("gl_x/perform/crowd_of_200", "median", 2000.0),
                               bench("gl_x/compute_copy/pass", "median", 20.0),
                               bench("gl_x/lv2_run/pass", "median", 19.0)]}
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "RESULTS.md")
            subprocess.run([sys.executable, os.path.join(HERE, "compute_table.py"), "--results", path],
                           input=json.dumps(data), text=True, check=True, stdout=subprocess.DEVNULL)
            with open(path) as fh:
                text = fh.read()
        section = text.split("## Processors and signal routine (Google Benchmark)\n", 1)[1]
        self.assertIn("medians of 5 repetitions", section)
        rows = {line.split("|")[1].strip(): line.split("|")[2].strip() for line in section.splitlines()
                if line.startswith("| ") and not line.startswith("| benchmark")}
        self.assertEqual(rows, {"Copy": "4.0", "gl_x/compute/effect": "40.0", "gl_x/perform/steady": "50.0",
                                "gl_x/perform/crowd_of_200": "10.0", "gl_x/compute_copy/pass": "20.0",
                                "gl_x/lv2_run/pass": "19.0"})
        self.assertIn("- gl_x: +10.0 ns per block (+25%)", section)
        self.assertIn("- gl_x pass: -1.0 ns per block (-5%)", section)


if __name__ == "__main__":
    unittest.main()
