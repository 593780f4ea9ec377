#!/usr/bin/env python3
"""Checks scripts/install with a stand-in cmake on PATH: it builds the target that holds what an
installation needs before it installs, installs into the prefix given (a tree of its own; a
shared prefix is refused before anything is built), and copies the tree's menu entry where it
is asked to."""
import os
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "install")

# Records each call; an install writes the menu entry the real one writes.
FAKE_CMAKE = r'''#!/usr/bin/env bash
echo "$*" >>"$CMAKE_CALLS"
if [ "$1" = --install ]; then
    mkdir -p "$4/share/applications"
    printf '[Desktop Entry]\nExec=%s/bin/orvanta-desk\n' "$4" >"$4/share/applications/orvanta.desktop"
fi
'''


class InstallScriptTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.bin = os.path.join(self.dir.name, "bin")
        os.mkdir(self.bin)
        cmake = os.path.join(self.bin, "cmake")
        with open(cmake, "w") as f:
            f.write(FAKE_CMAKE)
        os.chmod(cmake, os.stat(cmake).st_mode | stat.S_IXUSR)
        self.calls = os.path.join(self.dir.name, "calls")

    def tearDown(self):
        self.dir.cleanup()

    def run_script(self, *args):
        env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], CMAKE_CALLS=self.calls)
        proc = subprocess.run([SCRIPT, *args], env=env, capture_output=True, text=True,
                              timeout=120)
        calls = open(self.calls).read().splitlines() if os.path.exists(self.calls) else []
        return proc.returncode, calls, proc.stderr

    def test_builds_what_it_installs_then_installs_and_places_the_menu_entry(self):
        tree = os.path.join(self.dir.name, "opt", "orvanta")
        menu = os.path.join(self.dir.name, "applications")
        status, calls, err = self.run_script("--build", "some/build", "--prefix", tree,
                                             "--menu", menu)
        self.assertEqual(status, 0, err)
        self.assertEqual(calls, ["--build some/build --target orvanta_installed",
                                 "--install some/build --prefix " + tree])
        with open(os.path.join(menu, "orvanta.desktop")) as f:
            self.assertIn("Exec=" + tree + "/bin/orvanta-desk", f.read())

    def test_a_shared_prefix_or_a_bad_argument_is_refused_before_anything_is_built(self):
        for args in (["--prefix", "/usr/local"], ["--prefix", "/usr"], ["--prefix"],
                     ["--nonsense", "x"]):
            with self.subTest(args=args):
                status, calls, err = self.run_script(*args)
                self.assertEqual(status, 2, err)
                self.assertEqual(calls, [])
                self.assertTrue(err.strip(), "a reason is given")


if __name__ == "__main__":
    unittest.main(verbosity=2)
