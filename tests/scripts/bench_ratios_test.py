#!/usr/bin/env python3
"""Checks scripts/bench_ratios.py on small result files of the shape Google Benchmark writes."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import bench_ratios  # noqa: E402


def rep(name, index, items_per_second, **extra):
    run = {"name": name, "run_name": name, "run_type": "iteration", "repetition_index": index,
           "real_time": 1.0, "time_unit": "ms", "items_per_second": items_per_second}
    run.update(extra)
    return run


def aggregate(name, what, items_per_second):
    return {"name": f"{name}_{what}", "run_name": name, "run_type": "aggregate",
            "aggregate_name": what, "real_time": 1.0, "time_unit": "ms",
            "items_per_second": items_per_second}


def reps(name, rates):
    return [rep(name, i, r) for i, r in enumerate(rates)]


class BenchRatiosTest(unittest.TestCase):
    def run_on(self, benchmarks, raw=None):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.json")
            with open(path, "w") as f:
                f.write(raw if raw is not None else json.dumps({"benchmarks": benchmarks}))
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = bench_ratios.main([path])
        return status, out.getvalue().splitlines(), err.getvalue()

    def test_ratio_is_median_of_ratios_of_matching_repetitions(self):
        # Repetition i of the case goes with repetition i of its baseline, whatever the order in
        # the file: ratios 2, 1, 4, 1, 3 have the median 2, the middle half 1-3 and range 1-4.
        ours = reps("BM_A", [200, 50, 400, 100, 300])
        theirs = reps("BM_A_Baseline", [100, 50, 100, 100, 100])
        status, lines, _ = self.run_on(list(reversed(ours)) + theirs)
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 1)
        self.assertIn("ratio  2.00 (middle half 1.00-3.00, range 1.00-4.00, 5 runs)", lines[0])
        self.assertTrue(lines[0].endswith("within noise of BM_A_Baseline"), lines[0])

    def test_verdict_needs_the_middle_half_on_one_side_of_one(self):
        cases = [  # (our rates against a baseline of 100 per repetition, verdict)
            ([110, 120, 130, 140, 95], "faster than BM_A_Baseline"),
            ([90, 80, 70, 60, 105], "slower than BM_A_Baseline"),
            ([90, 95, 100, 105, 110], "within noise of BM_A_Baseline"),
            ([150], "faster than BM_A_Baseline"),
            # the middle half prints as 1.00-1.15
            ([100.4, 100.3, 110, 115, 120], "within noise of BM_A_Baseline"),
        ]
        for rates, verdict in cases:
            with self.subTest(rates=rates):
                status, lines, _ = self.run_on(
                    reps("BM_A", rates) + reps("BM_A_Baseline", [100] * len(rates)))
                self.assertEqual(status, 0)
                self.assertTrue(lines[0].endswith(verdict), lines[0])

    def test_arguments_pick_the_baseline_with_the_same_arguments(self):
        status, lines, _ = self.run_on(
            reps("BM_A/64/real_time", [300, 300]) + reps("BM_A/128/real_time", [100, 100])
            + reps("BM_A_Baseline/128/real_time", [100, 100])
            + reps("BM_A_Baseline/64/real_time", [100, 100]))
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 2)
        by_name = {line.split()[0]: line for line in lines}
        self.assertIn("ratio  3.00", by_name["BM_A/64/real_time"])
        self.assertIn("ratio  1.00", by_name["BM_A/128/real_time"])

    def test_verdict_names_the_baseline_with_its_arguments_and_label(self):
        status, lines, _ = self.run_on(
            reps("BM_A/64", [300]) + [rep("BM_A_Baseline/64", 0, 100, label="cp")])
        self.assertEqual(status, 0)
        self.assertTrue(lines[0].endswith("faster than BM_A_Baseline/64 (cp)"), lines[0])

    def test_aggregates_and_failed_runs_do_not_count(self):
        status, lines, _ = self.run_on(
            reps("BM_A", [200, 200]) + [rep("BM_A", 2, 1, error_occurred=True)]
            + [aggregate("BM_A", "mean", 1), aggregate("BM_A", "median", 1)]
            + reps("BM_A_Baseline", [100, 100, 100]) + [aggregate("BM_A_Baseline", "mean", 9)])
        self.assertEqual(status, 0)
        self.assertIn("ratio  2.00 (middle half 2.00-2.00, range 2.00-2.00, 2 runs)", lines[0])

    def test_time_only_cases_compare_real_times_in_their_units(self):
        # No throughput counter: the faster side has the smaller time, units converted.
        ours = [{"name": "BM_T", "run_type": "iteration", "real_time": 500.0, "time_unit": "us"}]
        theirs = [{"name": "BM_T_Baseline", "run_type": "iteration", "real_time": 1.0,
                   "time_unit": "ms"}]
        status, lines, _ = self.run_on(ours + theirs)
        self.assertEqual(status, 0)
        self.assertIn("ratio  2.00", lines[0])

    def test_selected_cases_without_a_pair_fail_and_no_selection_passes(self):
        status, lines, err = self.run_on(reps("BM_A", [1]) + reps("BM_B_Baseline", [1]))
        self.assertEqual(status, 1)
        self.assertIn("no case/baseline pairs found", err)
        # A program none of whose cases the filter selects writes an empty file.
        status, lines, err = self.run_on(None, raw="")
        self.assertEqual(status, 0)
        self.assertEqual(err, "")


if __name__ == "__main__":
    unittest.main()
