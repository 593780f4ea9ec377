#!/usr/bin/env python3
"""Runs other folder-sync tools on the first-sync benchmark's cases and prints each beside ours.

    bench_peers.py FIRST_SYNC_OUTPUT

Reads what bench/first_sync printed (the cases it ran and our figures: the small files folder to
folder with the default 2 workers, the largest file folder to folder, the 1% in-place edit until
folder B holds it), then runs Unison (two local folders) and rclone (sync local to local) on the
same cases, installing each from Debian on first use, and prints their figures with the ratio of
ours to theirs (above 1: ours is faster). A tool that cannot be installed or run, or whose copy
differs from the source, is skipped with the reason. Syncthing is not run yet: it needs two
instances with generated configuration and device ids on loopback ports.
"""
import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

EDIT_BLOCK = 4096  # as bench/large_file_run.h: the first 4 KiB block of every hundred
EDIT_EVERY = 100
LOCK_WAIT_S = 300
TOOL_LIMIT_S = 900  # one run of a tool on one case


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def parse_ours(text):
    """Our figures from first_sync's output: a dict with the cases it ran, each present only when
    its lines are there: small (files, size, folders, files/s), large (MiB, MiB/s), edit (s)."""
    ours = {}
    head = re.search(r"^first sync: (\d+) files of (\d+) bytes in (\d+) folders", text, re.M)
    rates = [float(r) for r in re.findall(
        r"^\s*run \d+, 2 workers: share [\d.]+ files/s, folder to folder ([\d.]+) files/s",
        text, re.M)]
    if head and rates:
        ours["small"] = (int(head[1]), int(head[2]), int(head[3]), median(rates))
    large = re.search(r"^goals \((\d+) MiB\): to share [\d.]+ MiB/s .*?folder to folder ([\d.]+) "
                      r"MiB/s", text, re.M)
    if large:
        ours["large"] = (int(large[1]), float(large[2]))
    edit = re.search(r"^\s*1% in-place edit: folder B holds it in ([\d.]+)", text, re.M)
    if edit:
        ours["edit"] = float(edit[1])
    return ours


def ratio_line(case, tool, theirs, ours, unit):
    """One printed line: their figure, ours, and ours / theirs as speeds (for seconds, the
    inverse), so that above 1 always means ours is faster."""
    if unit == "s":
        ratio = theirs / ours if ours > 0 else float("inf")
        figures = f"{theirs:.2f} s (ours {ours:.2f} s)"
    else:
        ratio = ours / theirs if theirs > 0 else float("inf")
        figures = f"{theirs:.0f} {unit} (ours {ours:.0f} {unit})"
    return f"  {case:<24} {tool:<8} {figures:<36} ours {ratio:.2f}x theirs"


def skip_line(case, tool, reason):
    return f"  {case:<24} {tool:<8} skipped: {reason}"


def run(argv, env=None, limit=TOOL_LIMIT_S):
    """Runs a command; returns (exit status, standard error's last lines)."""
    try:
        done = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=limit, text=True, errors="replace")
    except FileNotFoundError:
        return 127, f"{argv[0]}: not found"
    except subprocess.TimeoutExpired:
        return 124, f"{argv[0]}: no result in {limit} s"
    return done.returncode, "\n".join(done.stderr.strip().splitlines()[-3:])


def install(package, runner=run, which=shutil.which, clock=time.monotonic, sleep=time.sleep):
    """Makes the package's program present, installing it from Debian on first use as
    scripts/install-deps does (waiting for another apt or dpkg, at most LOCK_WAIT_S). Returns
    None when the program is there, otherwise why not."""
    if which(package):
        return None
    sudo = []
    if os.geteuid() != 0:
        if not which("sudo"):
            return f"not installed, and installing needs root (apt-get install {package})"
        sudo = ["sudo"]
    print(f"bench: installing {package} from Debian (a baseline)", flush=True)
    deadline = clock() + LOCK_WAIT_S
    updated = False
    while True:
        status, err = runner(sudo + ["apt-get", "install", "-y", "-q",
                                     "-o", f"DPkg::Lock::Timeout={LOCK_WAIT_S}", package])
        if status == 0 and which(package):
            return None
        if "Unable to locate package" in err and not updated:
            updated = True
            runner(sudo + ["apt-get", "update", "-q"])
            continue
        # The package lists' lock of another "apt-get update" is not waited for by apt itself.
        if "lock" in err.lower() and clock() < deadline:
            sleep(5)
            continue
        return f"cannot be installed: {err or 'apt-get failed'}"


def make_small_tree(root, files, size, folders):
    for i in range(files):
        folder = os.path.join(root, f"d{i % folders:04d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"f{i:06d}.dat"), "wb") as f:
            f.write(os.urandom(size))


def make_large_file(path, mib):
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(os.urandom(1 << 20))


def edit_in_place(path):
    rng = random.Random(99)
    size = os.path.getsize(path)
    with open(path, "r+b") as f:
        for at in range(0, size - EDIT_BLOCK + 1, EDIT_BLOCK * EDIT_EVERY):
            f.seek(at)
            f.write(rng.randbytes(EDIT_BLOCK))
    # A tool that trusts size and time would miss an edit within the second of the last sync;
    # a real edit comes later, so the time is moved on as it would be.
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns + 2_000_000_000))


def same_trees(a, b):
    """Whether folder b holds every file of a with the same bytes (and nothing else)."""
    names_a, names_b = [], []
    for root, names in ((a, names_a), (b, names_b)):
        for folder, _, files in os.walk(root):
            names += [os.path.relpath(os.path.join(folder, n), root) for n in files]
    if sorted(names_a) != sorted(names_b):
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False)
               for n in names_a)


class Tool:
    """How one tool syncs folder a into folder b (b exists); its state stays below home."""

    def __init__(self, name, home):
        self.name = name
        self.home = home
        os.makedirs(home, exist_ok=True)

    def command(self, a, b):
        if self.name == "unison":
            return ["unison", a, b, "-batch", "-auto", "-silent", "-times",
                    "-confirmbigdel=false"]
        return ["rclone", "sync", a, b, "--config", os.path.join(self.home, "rclone.conf")]

    def env(self):
        env = dict(os.environ)
        env["UNISON"] = os.path.join(self.home, "unison")  # its archives, not the user's
        env["HOME"] = self.home
        return env

    def sync(self, a, b, runner=run):
        """Seconds taken, or the reason the run failed."""
        start = time.monotonic()
        status, err = runner(self.command(a, b), env=self.env())
        took = time.monotonic() - start
        if status != 0:
            return f"exited with {status}: {err}" if err else f"exited with {status}"
        return took


def measure(tool, ours, scratch, out=print):
    """Runs one tool on every case ours ran; prints a line per case."""
    if "small" in ours:
        files, size, folders, our_rate = ours["small"]
        tree = os.path.join(scratch, "tree")
        if not os.path.isdir(tree):
            make_small_tree(tree, files, size, folders)
        b = os.path.join(scratch, f"{tool.name}-small")
        os.makedirs(b)
        took = tool.sync(tree, b)
        case = f"{files} files folder->B"
        if isinstance(took, str):
            out(skip_line(case, tool.name, took))
        elif not same_trees(tree, b):
            out(skip_line(case, tool.name, "its copy differs from the source"))
        else:
            out(ratio_line(case, tool.name, files / took, our_rate, "files/s"))
        shutil.rmtree(b)
    if "large" in ours:
        mib, our_rate = ours["large"]
        a = os.path.join(scratch, f"{tool.name}-large-a")
        b = os.path.join(scratch, f"{tool.name}-large-b")
        os.makedirs(a)
        os.makedirs(b)
        make_large_file(os.path.join(a, "big.dat"), mib)
        case = f"{mib} MiB folder->B"
        took = tool.sync(a, b)
        if isinstance(took, str):
            out(skip_line(case, tool.name, took))
        elif not same_trees(a, b):
            out(skip_line(case, tool.name, "its copy differs from the source"))
        else:
            out(ratio_line(case, tool.name, mib / took, our_rate, "MiB/s"))
            if "edit" in ours:
                edit_in_place(os.path.join(a, "big.dat"))
                case = "1% edit until B has it"
                took = tool.sync(a, b)
                if isinstance(took, str):
                    out(skip_line(case, tool.name, took))
                elif not same_trees(a, b):
                    out(skip_line(case, tool.name, "its copy differs from the source"))
                else:
                    out(ratio_line(case, tool.name, took, ours["edit"], "s"))
        shutil.rmtree(a)
        shutil.rmtree(b)


def main(argv, installer=install, out=print):
    if len(argv) != 1:
        print("usage: bench_peers.py FIRST_SYNC_OUTPUT", file=sys.stderr)
        return 2
    try:
        with open(argv[0], encoding="utf-8", errors="replace") as f:
            ours = parse_ours(f.read())
    except OSError as e:
        print(f"bench: cannot read our figures: {e}", file=sys.stderr)
        return 1
    if not ours:
        print("bench: no first-sync figures to compare the other tools with", file=sys.stderr)
        return 1
    out("\nother tools on the same cases, one run each (ratio: ours / theirs as speed):")
    out(skip_line("all cases", "syncthing", "not run yet (needs two instances with generated "
                  "configuration and device ids on loopback ports)"))
    with tempfile.TemporaryDirectory(prefix="bench-peers-") as scratch:
        for name in ("unison", "rclone"):
            reason = installer(name)
            if reason:
                out(skip_line("all cases", name, reason))
                continue
            measure(Tool(name, os.path.join(scratch, f"{name}-home")), ours, scratch, out)
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
