#!/usr/bin/env python3
"""Runs the README's shell blocks so that the README cannot drift from the program.

Usage: readme_blocks_test.py SOURCE_DIR BUILD_DIR

The README's fenced blocks are of three kinds:
  ```sh       steps to run: each "##" section's blocks run in order in one bash shell (-e, with
              pipefail), from the top of a mirror of the source tree, as a person would;
  ```console  a command for a person at a desktop (a window that stays until closed, or a whole
              build and test run): not run, but every scripts/ or program path it names must
              exist;
  anything else (```ini, plain ```) is text.
The mirror links every entry of the source tree except scripts/release-build, which is a stand-in
that checks that the programs it is asked for were built in BUILD_DIR, and build/release, which
is BUILD_DIR: the steps run against the programs the test build made, never building a second
tree. HOME and TMPDIR are temporary; each section is bounded in time and every process it left
behind is ended.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SECTION_SECONDS = 300

STUB = r'''#!/usr/bin/env bash
# Stand-in for scripts/release-build in the README check: the test build already holds the
# programs; say which one is missing instead of building.
set -euo pipefail
B="$(cd "$(dirname "$0")/.." && pwd)/build/release"
for t in "$@"; do
    if [ -z "$(find -L "$B" -name "$t" -type f -perm -u+x -print -quit)" ]; then
        echo "release-build stand-in: $t is not built in $B" >&2
        exit 1
    fi
done
'''


def parse_blocks(text):
    """(section title, info string, body) of every fenced block, in order."""
    blocks = []
    section = ""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            section = line[3:].strip()
        fence = re.match(r"^(\s*)```(\S*)\s*$", line)
        if fence:
            indent, info = fence.group(1), fence.group(2)
            body = []
            i += 1
            while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
                body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
                i += 1
            blocks.append((section, info, "\n".join(body) + "\n"))
        i += 1
    return blocks


def fixed_sleeps(body):
    """The lines of a shell block that sleep outside a loop: a wait for a fixed time, which a
    loaded machine outruns. A sleep inside do ... done is the pause of a bounded wait."""
    found = []
    depth = 0
    for line in body.split("\n"):
        code = re.sub(r"(^|\s)#.*$", "", line)  # a comment says nothing
        for word in re.findall(r"(?<![\w.$/-])(do|done|sleep)(?![\w.-])", code):
            if word == "do":
                depth += 1
            elif word == "done":
                depth = max(0, depth - 1)
            elif depth == 0:
                found.append(line.strip())
    return found


def make_mirror(source, build, into):
    for entry in os.listdir(source):
        if entry in ("scripts", "build", ".git"):
            continue
        os.symlink(os.path.join(source, entry), os.path.join(into, entry))
    scripts = os.path.join(into, "scripts")
    os.mkdir(scripts)
    for entry in os.listdir(os.path.join(source, "scripts")):
        if entry != "release-build":
            os.symlink(os.path.join(source, "scripts", entry), os.path.join(scripts, entry))
    stub = os.path.join(scripts, "release-build")
    with open(stub, "w") as f:
        f.write(STUB)
    os.chmod(stub, 0o755)
    os.mkdir(os.path.join(into, "build"))
    os.symlink(build, os.path.join(into, "build", "release"))


def run_section(mirror, home, body):
    """Runs one section's blocks in one bash; ends every process left in its process group."""
    env = dict(os.environ)
    env.update({"HOME": home, "TMPDIR": home, "QT_QPA_PLATFORM": "offscreen"})
    env.pop("XDG_RUNTIME_DIR", None)
    script = "set -eo pipefail\n" + body
    proc = subprocess.Popen(["bash", "-c", script], cwd=mirror, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=SECTION_SECONDS)
        timed_out = False
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(proc.pid, 9)
        out, _ = proc.communicate()
    try:
        os.killpg(proc.pid, 9)  # whatever the steps left running
    except ProcessLookupError:
        pass
    return proc.returncode, timed_out, out


class Parsing(unittest.TestCase):
    def test_blocks_are_found_with_their_section_and_indent_removed(self):
        text = ("## One\n\n1. Step:\n\n   ```sh\n   a=1\n   echo \"$a\"\n   ```\n\n"
                "```console\nscripts/test\n```\n## Two\n```ini\n[x]\n```\n```\nplain\n```\n")
        self.assertEqual(parse_blocks(text), [
            ("One", "sh", 'a=1\necho "$a"\n'),
            ("One", "console", "scripts/test\n"),
            ("Two", "ini", "[x]\n"),
            ("Two", "", "plain\n"),
        ])

    def test_a_sleep_outside_a_loop_is_a_fixed_wait(self):
        self.assertEqual(fixed_sleeps(
            'echo a; sleep 5; ls\n'
            'for i in $(seq 9); do [ -f x ] && break; sleep 0.2; done\n'
            'while true\ndo\n  sleep 1\ndone\n'
            'ls docs  # sleep 3 in a comment\n'
            'sleep 2\n'), ["echo a; sleep 5; ls", "sleep 2"])


class Readme(unittest.TestCase):
    source = None
    build = None

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(cls.source, "README.md")) as f:
            cls.blocks = parse_blocks(f.read())

    def test_console_blocks_name_only_scripts_that_exist(self):
        for section, info, body in self.blocks:
            if info != "console":
                continue
            for path in re.findall(r"(?<![\w$/])(scripts/[\w.-]+)", body):
                with self.subTest(section=section, path=path):
                    self.assertTrue(os.access(os.path.join(self.source, path), os.X_OK), path)
            for path in re.findall(r'"\$B/([\w./-]+)"', body):
                with self.subTest(section=section, path=path):
                    self.assertTrue(os.access(os.path.join(self.build, path), os.X_OK), path)

    def test_no_step_waits_a_fixed_time(self):
        for section, info, body in self.blocks:
            if info == "sh":
                with self.subTest(section=section):
                    self.assertEqual(fixed_sleeps(body), [],
                                     "wait for the condition in a bounded loop instead")

    def test_every_section_with_steps_runs_to_its_end(self):
        sections = []
        for section, info, body in self.blocks:
            if info == "sh":
                if not sections or sections[-1][0] != section:
                    sections.append((section, []))
                sections[-1][1].append(body)
        self.assertGreaterEqual(len(sections), 3, [s for s, _ in sections])
        for section, bodies in sections:
            with self.subTest(section=section):
                work = tempfile.mkdtemp(prefix="orvanta-readme-")
                try:
                    mirror = os.path.join(work, "tree")
                    home = os.path.join(work, "home")
                    os.mkdir(mirror)
                    os.mkdir(home)
                    make_mirror(self.source, self.build, mirror)
                    status, timed_out, out = run_section(mirror, home, "".join(bodies))
                    self.assertFalse(timed_out, f"{section}: still running after "
                                                f"{SECTION_SECONDS} s\n{out}")
                    self.assertEqual(status, 0, f"{section}: exit status {status}\n{out}")
                    # Each section removes its temporary folder at the end.
                    self.assertEqual([e for e in os.listdir(home) if e.startswith("tmp.")], [],
                                     out)
                    for synced in ("hello.txt", "remote.txt"):
                        if synced in "".join(bodies):
                            self.assertIn(synced, out,
                                          f"{section}: {synced} did not sync\n{out}")
                finally:
                    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) >= 3:
        Readme.source = os.path.abspath(sys.argv[1])
        Readme.build = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    else:
        del Readme.test_console_blocks_name_only_scripts_that_exist
        del Readme.test_every_section_with_steps_runs_to_its_end
        del Readme.test_no_step_waits_a_fixed_time
    unittest.main(verbosity=2)
