#!/usr/bin/env python3
"""Checks scripts/bench_peers.py: reading our figures, the ratio lines, and skipping a tool."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree free of caches
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import bench_peers  # noqa: E402

SMALL = """first sync: 300 files of 4096 bytes in 10 folders
  run 1, 2 workers: share 900 files/s, folder to folder 700 files/s, reverse 800 files/s
  run 1, 4 workers: share 990 files/s, folder to folder 9999 files/s, reverse 800 files/s
  run 2, 2 workers: share 900 files/s, folder to folder 500 files/s, reverse 800 files/s
  run 3, 2 workers: share 900 files/s, folder to folder 600 files/s, reverse 800 files/s
"""
LARGE = """
large files: one file folder A -> share -> folder B, 2 workers
  run 1, 1 MiB: to share 20 MiB/s, folder to folder 10 MiB/s, cp 900 MiB/s
goals (8 MiB): to share 50 MiB/s = 0.12x the goal of 400 (0.100 of cp), folder to folder 40 MiB/s = 0.13x the goal of 300
  1% in-place edit: folder B holds it in 1.50 (1.20..2.00) s (goal 1.0 s: 0.67x), the share in 1.00 s; the stand-in took in 1.00% of the file and sent 1.00%
"""


class ParseOursTest(unittest.TestCase):
    def test_cases_present_in_the_output(self):
        cases = [  # (output, what is read)
            (SMALL + LARGE, {"small": (300, 4096, 10, 600.0), "large": (8, 40.0), "edit": 1.5}),
            # --large-only: no small-file section, so no small case to run the others on.
            (LARGE, {"large": (8, 40.0), "edit": 1.5}),
            # --small-only: only the 2-worker runs count (the default), their median.
            (SMALL, {"small": (300, 4096, 10, 600.0)}),
            ("first_sync: cannot start the stand-in\n", {}),
        ]
        for text, want in cases:
            with self.subTest(want=want):
                self.assertEqual(bench_peers.parse_ours(text), want)


class RatioLineTest(unittest.TestCase):
    def test_above_one_means_ours_is_faster_for_rates_and_seconds(self):
        cases = [  # (their figure, ours, unit, ratio printed)
            (200.0, 600.0, "files/s", "ours 3.00x theirs"),
            (80.0, 40.0, "MiB/s", "ours 0.50x theirs"),
            (3.0, 1.5, "s", "ours 2.00x theirs"),  # theirs took twice as long
            (0.5, 1.5, "s", "ours 0.33x theirs"),
        ]
        for theirs, ours, unit, want in cases:
            with self.subTest(theirs=theirs, ours=ours, unit=unit):
                line = bench_peers.ratio_line("case", "tool", theirs, ours, unit)
                self.assertTrue(line.endswith(want), line)


class InstallTest(unittest.TestCase):
    """install() with stand-ins for apt-get, which and the clock."""

    def install(self, replies, present_after=None):
        calls = []
        now = [0.0]
        state = {"present": False}

        def runner(argv, env=None):
            calls.append([a for a in argv if a != "sudo"])
            status, err = replies.pop(0)
            if status == 0 and present_after is not None and len(calls) >= present_after:
                state["present"] = True
            return status, err

        def which(name):
            return "/usr/bin/" + name if name == "sudo" or state["present"] else None

        def sleep(s):
            now[0] += s

        with contextlib.redirect_stdout(io.StringIO()):
            reason = bench_peers.install("unison", runner, which, lambda: now[0], sleep)
        return reason, calls

    def test_outcomes(self):
        lock = (100, "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7")
        unknown = (100, "E: Unable to locate package unison")
        cases = [  # (apt-get replies, call that makes the program present, reason, commands)
            ([(0, "")], 1, None, ["install"]),
            # Unknown until the package lists are fetched: one update, then installed.
            ([unknown, (0, ""), (0, "")], 3, None, ["install", "update", "install"]),
            # Still unknown after the update: skipped with apt's reason, no second update.
            ([unknown, (0, ""), unknown], None, "Unable to locate package", ["install", "update",
                                                                            "install"]),
            # A held lock is waited for, then the install goes through.
            ([lock, lock, (0, "")], 3, None, ["install", "install", "install"]),
            # A lock held past the wait: skipped naming the lock.
            ([lock] * (bench_peers.LOCK_WAIT_S // 5 + 1), None, "Could not get lock",
             ["install"] * (bench_peers.LOCK_WAIT_S // 5 + 1)),
            # apt-get says it worked but the program is still missing: not taken as present.
            ([(0, "")], None, "apt-get failed", ["install"]),
        ]
        for replies, present_after, reason, commands in cases:
            with self.subTest(reason=reason, commands=commands):
                got, calls = self.install(list(replies), present_after)
                if reason is None:
                    self.assertIsNone(got)
                else:
                    self.assertIn(reason, got)
                self.assertEqual([c[1] for c in calls], commands)


class MeasureTest(unittest.TestCase):
    """measure() with a stand-in tool: a failed run or a wrong copy gives no ratio."""

    class FakeTool(bench_peers.Tool):
        def __init__(self, home, behaviour):
            super().__init__("fake", home)
            self.behaviour = behaviour

        def sync(self, a, b, runner=None):
            if self.behaviour == "fails":
                return "exited with 1: no such option"
            for folder, _, files in os.walk(a):
                target = os.path.join(b, os.path.relpath(folder, a))
                os.makedirs(target, exist_ok=True)
                for n in files:
                    with open(os.path.join(folder, n), "rb") as src:
                        data = src.read()
                    if self.behaviour == "corrupts":
                        data = data[:-1] + bytes([data[-1] ^ 1])
                    with open(os.path.join(target, n), "wb") as dst:
                        dst.write(data)
            return 0.5

    def test_each_case_reports_a_ratio_or_why_not(self):
        ours = {"small": (20, 64, 4, 80.0), "large": (1, 4.0), "edit": 1.0}
        cases = [  # (behaviour, what every line of the three cases says)
            ("copies", ["ours 2.00x theirs", "ours 2.00x theirs", "ours 0.50x theirs"]),
            ("fails", ["skipped: exited with 1: no such option"] * 2),  # no edit without a copy
            ("corrupts", ["skipped: its copy differs from the source"] * 2),
        ]
        for behaviour, want in cases:
            with self.subTest(behaviour=behaviour), tempfile.TemporaryDirectory() as scratch:
                lines = []
                tool = self.FakeTool(os.path.join(scratch, "home"), behaviour)
                bench_peers.measure(tool, ours, scratch, lines.append)
                self.assertEqual(len(lines), len(want), lines)
                for line, end in zip(lines, want):
                    self.assertTrue(line.endswith(end), line)

    def test_a_tool_that_cannot_be_installed_is_skipped_and_the_others_still_run(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "out.txt")
            with open(path, "w") as f:
                f.write("first_sync: failed before any figure\n")
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                self.assertEqual(bench_peers.main([path], lambda name: "x", lambda line: None), 1)
            self.assertIn("no first-sync figures", err.getvalue())
            lines = []
            with open(path, "w") as f:
                f.write(LARGE)
            asked = []

            def installer(name):
                asked.append(name)
                return "cannot be installed: E: no network"
            self.assertEqual(bench_peers.main([path], installer, lines.append), 0)
            self.assertEqual(asked, ["unison", "rclone"])
            self.assertTrue(any("unison   skipped: cannot be installed: E: no network" in line
                                for line in lines), lines)


if __name__ == "__main__":
    unittest.main()
