#!/usr/bin/env python3
"""Runs other folder-sync tools on the first-sync benchmark's cases and prints each beside ours.

    bench_peers.py FIRST_SYNC_OUTPUT

Reads what bench/first_sync printed (the cases it ran and our figures: the small files folder to
folder with the default 2 workers, the largest file folder to folder, the 1% in-place edit until
folder B holds it), then runs Unison (two local folders), rclone (sync local to local) and
Syncthing on the same cases, installing each from Debian on first use, and prints their figures
with the ratio of ours to theirs (above 1: ours is faster). A tool that cannot be installed or
run, that takes longer than TOOL_LIMIT_S on a case, or whose copy differs from the source, is
skipped with the reason.

Syncthing runs as two instances on loopback, each with its own generated home and a configuration
written here: REST on a free loopback port with our API key, the sync protocol on a free
127.0.0.1 port, each knowing the other at that address, discovery, relays, NAT, usage and crash
reports and upgrades off. One folder is shared, send-only on A and receive-only on B, without
versioning or the file watcher. A's folder starts paused; a case's time runs from unpausing it
(or, for the edit, from asking A for a scan through REST) until A sees B complete and B reports
itself idle with every file in sync; the copy is then compared byte for byte like the others'.
The instances are stopped (REST shutdown, then killed) and their homes removed whatever happens.
"""
import copy
import ctypes
import filecmp
import json
import os
import random
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True

EDIT_BLOCK = 4096  # as bench/large_file_run.h: the first 4 KiB block of every hundred
EDIT_EVERY = 100
LOCK_WAIT_S = 300
TOOL_LIMIT_S = 900  # one run of a tool on one case
START_LIMIT_S = 120  # a Syncthing pair from launch until both answer and are connected
STOP_LIMIT_S = 15  # a Syncthing instance after its REST shutdown, before it is killed
REST_LIMIT_S = 30  # one REST request
REST_REPLY_MAX = 1 << 20  # bytes of one REST reply
POLL_S = 0.1
FOLDER_ID = "bench"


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
    return f"  {case:<24} {tool:<9} {figures:<36} ours {ratio:.2f}x theirs"


def skip_line(case, tool, reason):
    return f"  {case:<24} {tool:<9} skipped: {reason}"


def run(argv, env=None, limit=TOOL_LIMIT_S):
    """Runs a command; returns (exit status, standard error's last lines)."""
    status, _, err = run_for_output(argv, env, limit, keep_output=False)
    return status, err


def run_for_output(argv, env=None, limit=TOOL_LIMIT_S, keep_output=True):
    """Runs a command; returns (exit status, standard output, standard error's last lines)."""
    try:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE if keep_output else subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=limit, text=True, errors="replace")
    except FileNotFoundError:
        return 127, "", f"{argv[0]}: not found"
    except subprocess.TimeoutExpired:
        return 124, "", f"{argv[0]}: no result in {limit} s"
    return done.returncode, done.stdout or "", "\n".join(done.stderr.strip().splitlines()[-3:])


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

    def finish(self):
        """Called when a case's folders are about to be removed; this tool keeps nothing running."""

    def close(self):
        """Called once the tool has run every case, whatever happened."""


class Failed(Exception):
    """A Syncthing step that did not work; its text is the reason on the skipped line."""


def free_ports(count):
    """Loopback ports free at this moment, all different (each is held until all are found)."""
    held = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            held.append(s)
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in held]
    finally:
        for s in held:
            s.close()


DEVICE_ID = re.compile(r"^\s*([A-Z2-7]{7}(?:-[A-Z2-7]{7}){7})\s*$", re.M)


def parse_device_id(text):
    """The one device id `syncthing --device-id` printed, or None when it printed anything else."""
    found = DEVICE_ID.findall(text)
    return found[0] if len(found) == 1 else None


# What each instance's <options> must say: it talks to its peer on loopback and to nobody else.
SYNCTHING_OPTIONS = {
    "globalAnnounceEnabled": "false",
    "localAnnounceEnabled": "false",
    "relaysEnabled": "false",
    "natEnabled": "false",  # also keeps STUN off
    "urAccepted": "-1",  # usage reporting declined, so it is not asked for either
    "crashReportingEnabled": "false",
    "autoUpgradeIntervalH": "0",
    "startBrowser": "false",
    "announceLANAddresses": "false",
    "setLowPriority": "false",  # the priority ours and the other tools run at
    "reconnectionIntervalS": "5",  # its least: the instance up first soon dials its peer again
}


def _child(parent, tag):
    found = parent.find(tag)
    return found if found is not None else ET.SubElement(parent, tag)


def _drop(parent, tag):
    for element in parent.findall(tag):
        parent.remove(element)


def _device(parent, device_id, name=None, address=None):
    device = ET.SubElement(parent, "device", {"id": device_id})
    if name is not None:
        device.set("name", name)
        device.set("compression", "metadata")
        device.set("introducer", "false")
        ET.SubElement(device, "address").text = address
        ET.SubElement(device, "paused").text = "false"
        ET.SubElement(device, "autoAcceptFolders").text = "false"
    return device


def syncthing_config(generated, me, peer, path, kind, paused):
    """Instance `me`'s config.xml, made from the one `syncthing generate` wrote (which keeps the
    version's own defaults and format number): REST and the sync protocol on me's loopback ports,
    the options above, the two devices (the peer at its fixed address) and the one folder at path,
    of the kind given ("sendonly", "receiveonly"), shared with the peer. Raises Failed when the
    generated file is not a configuration."""
    try:
        root = ET.fromstring(generated)
    except ET.ParseError as e:
        raise Failed(f"{me.name}: its generated config.xml does not parse: {e}") from None
    if root.tag != "configuration":
        raise Failed(f"{me.name}: its generated config.xml holds <{root.tag}>, not a configuration")

    gui = _child(root, "gui")
    gui.set("enabled", "true")
    gui.set("tls", "false")
    for tag in ("user", "password"):
        _drop(gui, tag)
    _child(gui, "address").text = f"127.0.0.1:{me.gui_port}"
    _child(gui, "apikey").text = me.api_key

    options = _child(root, "options")
    _drop(options, "listenAddress")
    ET.SubElement(options, "listenAddress").text = f"tcp://127.0.0.1:{me.listen_port}"
    for tag, value in SYNCTHING_OPTIONS.items():
        _child(options, tag).text = value

    _drop(root, "device")
    _drop(root, "folder")
    _device(root, me.device_id, me.name, "dynamic")
    _device(root, peer.device_id, peer.name, f"tcp://127.0.0.1:{peer.listen_port}")
    # The folder starts from the generated defaults where there are some (this version's
    # minimum free space, conflict limit and the like), as one added in the GUI would.
    template = root.find("defaults/folder")
    folder = copy.deepcopy(template) if template is not None else ET.Element("folder")
    root.append(folder)
    folder.attrib.update({
        "id": FOLDER_ID, "label": FOLDER_ID, "path": path, "type": kind,
        # Scans come only from REST, so that none starts on its own in the middle of a case.
        "rescanIntervalS": "3600", "fsWatcherEnabled": "false"})
    _child(folder, "filesystemType").text = "basic"
    _drop(folder, "device")
    _device(folder, me.device_id)
    _device(folder, peer.device_id)
    _child(folder, "paused").text = "true" if paused else "false"
    _child(folder, "markerName").text = ".stfolder"
    _drop(folder, "versioning")
    ET.SubElement(folder, "versioning")  # no type: no versioning
    return ET.tostring(root, encoding="unicode")


def connected(reply, device_id):
    """Whether /rest/system/connections says the device is connected."""
    try:
        return reply["connections"][device_id]["connected"] is True
    except (KeyError, TypeError):
        return False


def in_sync(completion, status, files):
    """Whether folder B holds A's content: A sees B's copy complete (/rest/db/completion for B:
    nothing needed, B sharing the folder) and B (/rest/db/status) is idle with all `files` files
    in sync. A's view alone would do once A's scan has ended; B's own word guards against a
    completion that A worked out before B's index reached it."""
    if not isinstance(completion, dict) or not isinstance(status, dict):
        return False
    return (completion.get("completion") == 100 and completion.get("needItems") == 0
            and completion.get("needBytes") == 0 and completion.get("needDeletes") == 0
            and completion.get("remoteState", "valid") == "valid"
            and status.get("state") == "idle" and status.get("needTotalItems") == 0
            and status.get("globalFiles") == files and status.get("inSyncFiles") == files
            and status.get("globalBytes") == status.get("inSyncBytes"))


def die_with_parent():
    """Run in a started instance before it executes: the kernel kills it when this script dies,
    so even a script killed outright leaves no instance behind."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(1, signal.SIGKILL, 0, 0, 0) != 0:  # PR_SET_PDEATHSIG
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG) failed")


def count_files(root):
    """Files below root, leaving out Syncthing's folder marker."""
    return sum(len(files) for folder, dirs, files in os.walk(root)
               if ".stfolder" not in os.path.relpath(folder, root).split(os.sep))


def wait_until(check, deadline, reason):
    """Calls check until it returns true; raises Failed(reason()) once the deadline has passed."""
    while not check():
        if time.monotonic() > deadline:
            raise Failed(reason())
        time.sleep(POLL_S)


class SyncthingNode:
    """One Syncthing instance: its home (keys, config, database, log), process and REST API."""

    # Never through a proxy that the environment names: the instance is on loopback.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def __init__(self, name, home):
        self.name = name
        self.home = home
        self.api_key = secrets.token_urlsafe(24)
        self.device_id = None
        self.gui_port = None
        self.listen_port = None
        self.process = None
        self.log = None

    def env(self):
        env = dict(os.environ)
        # STMONITORED: without it the instance forks a monitor and does its work in the child,
        # which this script's parent-death signal would not reach.
        env.update(HOME=self.home, STNOUPGRADE="1", STNORESTART="1", STNODEFAULTFOLDER="1",
                   STMONITORED="yes")
        return env

    def generate(self):
        """Makes the home with its key, certificate and default config; reads the device id."""
        os.makedirs(self.home, mode=0o700)
        status, _, err = run_for_output(["syncthing", "generate", f"--home={self.home}",
                                         "--no-default-folder", "--skip-port-probing"],
                                        self.env(), START_LIMIT_S)
        if status != 0:
            raise Failed(f"{self.name}: syncthing generate exited with {status}: {err}")
        status, out, err = run_for_output(["syncthing", "serve", f"--home={self.home}",
                                           "--device-id"], self.env(), START_LIMIT_S)
        self.device_id = parse_device_id(out) if status == 0 else None
        if not self.device_id:
            raise Failed(f"{self.name}: no device id from syncthing --device-id (exit {status}: "
                         f"{err or out.strip()[:200]})")

    def configure(self, peer, path, kind, paused):
        config = os.path.join(self.home, "config.xml")
        try:
            with open(config, encoding="utf-8", errors="replace") as f:
                generated = f.read(REST_REPLY_MAX + 1)
            if len(generated) > REST_REPLY_MAX:
                raise Failed(f"{self.name}: its generated config.xml is over {REST_REPLY_MAX} "
                             "bytes")
            text = syncthing_config(generated, self, peer, path, kind, paused)
            # It holds the API key: private, and replaced whole.
            fd = os.open(config + ".new", os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW,
                         0o600)
            with open(fd, "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(config + ".new", config)
        except OSError as e:
            raise Failed(f"{self.name}: cannot write its config.xml: {e}") from None

    def start(self):
        self.log = open(os.path.join(self.home, "syncthing.log"), "wb")
        try:
            self.process = subprocess.Popen(
                ["syncthing", "serve", f"--home={self.home}", "--no-browser", "--no-restart",
                 "--no-upgrade"], env=self.env(), stdin=subprocess.DEVNULL, stdout=self.log,
                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=die_with_parent)
        except (OSError, subprocess.SubprocessError) as e:
            raise Failed(f"{self.name}: cannot start syncthing: {e}") from None

    def log_tail(self):
        try:
            with open(os.path.join(self.home, "syncthing.log"), "rb") as f:
                f.seek(max(0, os.fstat(f.fileno()).st_size - 4096))
                lines = f.read().decode(errors="replace").strip().splitlines()
        except OSError as e:
            return f"(its log cannot be read: {e})"
        return " / ".join(lines[-3:]) or "(nothing in its log)"

    def check_alive(self):
        if self.process.poll() is not None:
            raise Failed(f"{self.name}: syncthing exited with {self.process.returncode}: "
                         f"{self.log_tail()}")

    def rest(self, method, path, body=None, limit=REST_LIMIT_S):
        """One REST request; returns the decoded JSON reply (None for an empty one). The reply is
        read under REST_REPLY_MAX bytes; any failure raises Failed with the reason."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            f"http://127.0.0.1:{self.gui_port}{path}", data=data, method=method,
            headers={"X-API-Key": self.api_key, "Content-Type": "application/json"})
        where = f"{self.name}: {method} {path.split('?')[0]}"
        try:
            with self.opener.open(request, timeout=max(1.0, limit)) as reply:
                raw = reply.read(REST_REPLY_MAX + 1)
        except urllib.error.HTTPError as e:
            detail = e.read(200).decode(errors="replace").strip()
            raise Failed(f"{where}: HTTP {e.code} {detail}") from None
        except (OSError, ValueError) as e:  # refused, timed out, cut short
            raise Failed(f"{where}: {e}") from None
        if len(raw) > REST_REPLY_MAX:
            raise Failed(f"{where}: a reply over {REST_REPLY_MAX} bytes")
        if not raw.strip():
            return None
        try:
            return json.loads(raw)
        except ValueError:
            raise Failed(f"{where}: a reply that is not JSON") from None

    def answers(self):
        """Whether REST answers yet (raises Failed when the instance has exited)."""
        self.check_alive()
        try:
            self.rest("GET", "/rest/system/ping", limit=5)
        except Failed:
            return False  # not listening yet: asked again until the deadline
        return True

    def stop(self):
        """Asks the instance to shut down; kills it when it has not within STOP_LIMIT_S."""
        if self.process is not None:
            if self.process.poll() is None:
                try:
                    self.rest("POST", "/rest/system/shutdown", limit=5)
                except Failed as e:
                    print(f"bench: syncthing {e}; killing it", file=sys.stderr)
                try:
                    self.process.wait(STOP_LIMIT_S)
                except subprocess.TimeoutExpired:
                    # Its own process group (a new session), so this reaches only what it started.
                    os.killpg(self.process.pid, signal.SIGKILL)
                    self.process.wait()
            self.process = None
        if self.log is not None:
            self.log.close()
            self.log = None


class SyncthingPair:
    """Two instances on loopback sharing one folder: a, send-only on A, into b, receive-only on
    B. Everything of theirs stays below home; stop() leaves a and b as they were found."""

    def __init__(self, home, a, b):
        self.home = home
        self.a = a
        self.b = b
        self.nodes = (SyncthingNode("A", os.path.join(home, "a")),
                      SyncthingNode("B", os.path.join(home, "b")))
        self.markers = []  # the folder markers made here, removed again
        self.paused = True

    def start(self):
        """Launches both and waits until they are connected. A's folder stays paused, so nothing
        is scanned or sent before sync()."""
        node_a, node_b = self.nodes
        for node in self.nodes:
            node.generate()
        node_a.gui_port, node_a.listen_port, node_b.gui_port, node_b.listen_port = free_ports(4)
        for path in (self.a, self.b):
            marker = os.path.join(path, ".stfolder")
            if not os.path.exists(marker):
                os.mkdir(marker)
                self.markers.append(marker)
        node_a.configure(node_b, self.a, "sendonly", paused=True)
        node_b.configure(node_a, self.b, "receiveonly", paused=False)
        deadline = time.monotonic() + START_LIMIT_S
        for node in self.nodes:
            node.start()
        for node in self.nodes:
            wait_until(node.answers, deadline, lambda: f"{node.name}: REST did not answer in "
                                                       f"{START_LIMIT_S} s: {node.log_tail()}")

        def both_connected():
            for node in self.nodes:
                node.check_alive()
            return (connected(node_a.rest("GET", "/rest/system/connections"), node_b.device_id)
                    and connected(node_b.rest("GET", "/rest/system/connections"),
                                  node_a.device_id))
        wait_until(both_connected, deadline,
                   lambda: f"A and B not connected in {START_LIMIT_S} s: {node_b.log_tail()}")

    def sync(self, limit=TOOL_LIMIT_S):
        """Hands A's content to Syncthing (the first time by unpausing A's folder, then by a REST
        scan) and returns the seconds until B holds it; raises Failed after limit seconds."""
        node_a, node_b = self.nodes
        files = count_files(self.a)
        start = time.monotonic()
        deadline = start + limit
        late = f"no result in {limit} s"
        if self.paused:
            node_a.rest("PATCH", f"/rest/config/folders/{FOLDER_ID}", {"paused": False})
            self.paused = False
        why = []

        def scanned():
            # A scan request returns when the scan has ended, so from then on A's view of B
            # covers this content. Just after unpausing, the folder may not be running yet.
            node_a.check_alive()
            try:
                node_a.rest("POST", f"/rest/db/scan?folder={FOLDER_ID}",
                            limit=deadline - time.monotonic())
            except Failed as e:
                why[:] = [str(e)]
                return False
            return True
        wait_until(scanned, deadline, lambda: f"{late}: A did not scan ({' '.join(why)})")

        def holds():
            for node in self.nodes:
                node.check_alive()
            return in_sync(
                node_a.rest("GET", f"/rest/db/completion?folder={FOLDER_ID}&device="
                                   f"{node_b.device_id}"),
                node_b.rest("GET", f"/rest/db/status?folder={FOLDER_ID}"), files)
        wait_until(holds, deadline, lambda: f"{late}: B did not get the content")
        return time.monotonic() - start

    def stop(self):
        """Stops both instances, then removes the markers made in a and b and the pair's home."""
        try:
            for node in self.nodes:
                node.stop()
        finally:
            for path in self.markers + [self.home]:
                try:
                    shutil.rmtree(path)
                except FileNotFoundError:
                    pass  # never made: start() failed before it
                except OSError as e:
                    print(f"bench: cannot remove {path}: {e}", file=sys.stderr)
            self.markers = []


class Syncthing(Tool):
    """Syncthing as a tool: a pair of instances per case's folders, kept running from the first
    sync of a into b to the edit, and stopped when measure() is done with them."""

    def __init__(self, home):
        super().__init__("syncthing", home)
        self.pair = None
        self.pairs = 0

    def sync(self, a, b, runner=None):
        try:
            if self.pair is None or (self.pair.a, self.pair.b) != (a, b):
                self.finish()
                self.pairs += 1
                self.pair = SyncthingPair(os.path.join(self.home, f"pair{self.pairs}"), a, b)
                self.pair.start()
            return self.pair.sync()
        except Failed as e:
            return str(e)
        except OSError as e:
            return f"cannot set it up: {e}"

    def finish(self):
        pair, self.pair = self.pair, None
        if pair is not None:
            pair.stop()

    def close(self):
        self.finish()


def set_aside(path):
    """A measured folder is renamed, not removed: the scratch folder goes with everything in it
    once every tool ran. A tree removed right before the next tool's run would leave that run
    creating files among just-freed inodes, which the ext4 allocator (without a journal) passes
    over one by one for up to minutes: the next tool would be timed on our clean-up."""
    os.rename(path, f"{path}-done")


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
        tool.finish()
        set_aside(b)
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
        tool.finish()
        set_aside(a)
        set_aside(b)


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
    with tempfile.TemporaryDirectory(prefix="bench-peers-") as scratch:
        for name in ("unison", "rclone", "syncthing"):
            reason = installer(name)
            if reason:
                out(skip_line("all cases", name, reason))
                continue
            home = os.path.join(scratch, f"{name}-home")
            tool = Syncthing(home) if name == "syncthing" else Tool(name, home)
            try:
                measure(tool, ours, scratch, out)
            finally:
                tool.close()
            sys.stdout.flush()
    return 0


def stop_on_term(signum, frame):
    """A terminated run still stops its Syncthing instances and removes its folders."""
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop_on_term)
    sys.exit(main(sys.argv[1:]))
