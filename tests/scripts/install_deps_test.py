#!/usr/bin/env python3
"""Checks how scripts/install-deps waits for another apt: it says so once, whether apt-get
itself waits on the lock (printing its waiting line again and again) or fails on it and is
tried again, and passes apt's other output on. The package tools are stand-ins on PATH."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "install-deps")
WAIT = ("Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. "
        "It is held by process 4242 (apt-get)")
LOCKED = ("E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\n"
          "E: Unable to lock directory /var/lib/apt/lists/")


def write_program(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/usr/bin/env bash\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class InstallDepsWaitTest(unittest.TestCase):
    def run_with_apt(self, apt_body):
        """Runs the script with every package missing and apt-get doing apt_body (bash, with
        $COUNT the number of the call, from 1). Returns (status, stdout lines, stderr)."""
        with tempfile.TemporaryDirectory() as folder:
            bin_dir = os.path.join(folder, "bin")
            os.mkdir(bin_dir)
            write_program(bin_dir, "dpkg-query", "exit 1\n")  # nothing is installed
            write_program(bin_dir, "sudo", 'exec "$@"\n')
            write_program(bin_dir, "apt-get",
                          f'count_file="{folder}/count"\n'
                          'COUNT=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))\n'
                          'echo "$COUNT" >"$count_file"\n' + apt_body)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                       TMPDIR=folder)
            done = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True,
                                  timeout=120)
            leftovers = [n for n in os.listdir(folder) if n.startswith("install-deps-")]
            self.assertEqual(leftovers, [])
            return done.returncode, done.stdout.splitlines(), done.stderr

    def waiting_lines(self, lines):
        return [line for line in lines if "waiting for it" in line]

    def test_apt_get_waiting_by_itself_is_announced_once(self):
        # apt-get's own wait: its waiting line many times, on both streams, the terminal form
        # with carriage returns included.
        status, out, err = self.run_with_apt(
            f'for i in $(seq 1 50); do echo "{WAIT}... ${{i}}s"; done\n'
            f'printf "{WAIT}... 51s\\r{WAIT}... 52s\\r" >&2; echo >&2\n'
            'echo "Reading package lists... Done $COUNT"\n')
        self.assertEqual(status, 0, err)
        self.assertEqual(len(self.waiting_lines(out)), 1, out)
        self.assertFalse([line for line in out if "Waiting for cache lock" in line], out)
        self.assertNotIn("Waiting for cache lock", err)
        self.assertIn("Reading package lists... Done 1", out)  # update
        self.assertIn("Reading package lists... Done 2", out)  # install

    def test_a_lock_that_fails_apt_get_is_waited_for_and_announced_once(self):
        status, out, err = self.run_with_apt(
            f'if [ "$COUNT" -le 1 ]; then echo "{LOCKED}" >&2; exit 100; fi\n'
            'echo "done $COUNT"\n')
        self.assertEqual(status, 0, err)
        self.assertEqual(len(self.waiting_lines(out)), 1, out)
        self.assertIn("done 2", out)
        self.assertIn("done 3", out)

    def test_another_failure_is_reported_at_once(self):
        status, out, err = self.run_with_apt('echo "E: Unable to locate package x" >&2\nexit 100\n')
        self.assertEqual(status, 1)
        self.assertEqual(self.waiting_lines(out), [])
        self.assertIn("E: Unable to locate package x", err)
        self.assertIn("install-deps: apt-get update failed", err)


if __name__ == "__main__":
    unittest.main()
