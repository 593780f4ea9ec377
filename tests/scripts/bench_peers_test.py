#!/usr/bin/env python3
"""Checks scripts/bench_peers.py: reading our figures, the ratio lines, skipping a tool, and the
Syncthing pair's configuration, readiness checks and clean-up (without running Syncthing)."""
import contextlib
import io
import os
import socket
import stat
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from unittest import mock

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
            self.assertEqual(asked, ["unison", "rclone", "syncthing"])
            self.assertTrue(any("unison    skipped: cannot be installed: E: no network" in line
                                for line in lines), lines)


ID_A = "AAAAAAA-BBBBBBB-CCCCCCC-DDDDDDD-EEEEEEE-FFFFFFF-GGGGGGG-HHHHHHH"
ID_B = "2222222-3333333-4444444-5555555-6666666-7777777-ZZZZZZZ-YYYYYYY"

# As `syncthing generate` writes it (1.19, shortened): defaults that reach out, a default GUI port.
GENERATED = """<configuration version="36">
    <device id="%s" name="vm" compression="metadata"><address>dynamic</address></device>
    <gui enabled="true" tls="false" debugging="false">
        <address>127.0.0.1:8384</address><apikey>generated</apikey><theme>default</theme>
    </gui>
    <options>
        <listenAddress>default</listenAddress>
        <globalAnnounceEnabled>true</globalAnnounceEnabled>
        <localAnnounceEnabled>true</localAnnounceEnabled>
        <relaysEnabled>true</relaysEnabled>
        <startBrowser>true</startBrowser>
        <natEnabled>true</natEnabled>
        <urAccepted>0</urAccepted>
        <autoUpgradeIntervalH>12</autoUpgradeIntervalH>
        <crashReportingEnabled>true</crashReportingEnabled>
    </options>
    <defaults>
        <folder id="" label="" path="~" type="sendreceive" rescanIntervalS="3600"
                fsWatcherEnabled="true" fsWatcherDelayS="10">
            <device id="%s" introducedBy=""></device>
            <minDiskFree unit="%%">1</minDiskFree>
            <versioning><cleanupIntervalS>3600</cleanupIntervalS></versioning>
            <maxConflicts>10</maxConflicts>
            <paused>false</paused>
        </folder>
    </defaults>
</configuration>""" % (ID_A, ID_A)

# An older or hand-edited one: no defaults, a folder and a device of its own, GUI credentials,
# two listen addresses; nothing of it may survive but what the pair needs.
OLD = """<configuration version="30">
    <folder id="default" path="/home/someone/Sync" type="sendreceive"><paused>false</paused></folder>
    <device id="OTHEROT-HEROTHE-ROTHERO-THEROTH-EROTHER-OTHEROT-HEROTHE-ROTHERO"/>
    <gui enabled="false"><address>0.0.0.0:8384</address><user>u</user><password>p</password></gui>
    <options><listenAddress>tcp://0.0.0.0:22000</listenAddress>
             <listenAddress>quic://0.0.0.0:22000</listenAddress></options>
</configuration>"""


def node(name, device_id, gui_port, listen_port):
    n = bench_peers.SyncthingNode(name, "/nowhere")
    n.device_id, n.gui_port, n.listen_port = device_id, gui_port, listen_port
    return n


class SyncthingConfigTest(unittest.TestCase):
    """The config.xml written for each instance of the pair."""

    def test_each_instance_talks_to_its_peer_on_loopback_and_to_nobody_else(self):
        a = node("A", ID_A, 40001, 40002)
        b = node("B", ID_B, 40003, 40004)
        cases = [  # (generated, me, peer, folder path, kind, paused)
            (GENERATED, a, b, "/tmp/x/tree", "sendonly", True),
            (GENERATED, b, a, "/tmp/x/b", "receiveonly", False),
            (OLD, a, b, "/tmp/x/tree", "sendonly", False),
            # Characters XML would take for markup reach Syncthing as the path itself.
            (GENERATED, b, a, '/tmp/x/<b> & "c"', "receiveonly", False),
        ]
        for generated, me, peer, path, kind, paused in cases:
            with self.subTest(me=me.name, path=path, old=generated is OLD):
                root = ET.fromstring(bench_peers.syncthing_config(generated, me, peer, path, kind,
                                                                  paused))
                self.assertEqual(root.tag, "configuration")
                options = root.find("options")
                self.assertEqual([e.text for e in options.findall("listenAddress")],
                                 [f"tcp://127.0.0.1:{me.listen_port}"])
                for tag in ("globalAnnounceEnabled", "localAnnounceEnabled", "relaysEnabled",
                            "natEnabled", "crashReportingEnabled", "startBrowser"):
                    self.assertEqual(options.findtext(tag), "false", tag)
                self.assertEqual(options.findtext("urAccepted"), "-1")
                self.assertEqual(options.findtext("autoUpgradeIntervalH"), "0")
                gui = root.find("gui")
                self.assertEqual(gui.get("enabled"), "true")
                self.assertEqual(gui.findtext("address"), f"127.0.0.1:{me.gui_port}")
                self.assertEqual(gui.findtext("apikey"), me.api_key)
                self.assertIsNone(gui.find("user"))
                self.assertIsNone(gui.find("password"))
                devices = {d.get("id"): d.findtext("address") for d in root.findall("device")}
                self.assertEqual(devices, {me.device_id: "dynamic",
                                           peer.device_id: f"tcp://127.0.0.1:{peer.listen_port}"})
                folders = root.findall("folder")
                self.assertEqual(len(folders), 1)
                folder = folders[0]
                self.assertEqual((folder.get("id"), folder.get("path"), folder.get("type")),
                                 (bench_peers.FOLDER_ID, path, kind))
                self.assertEqual(folder.get("fsWatcherEnabled"), "false")
                self.assertEqual(sorted(d.get("id") for d in folder.findall("device")),
                                 sorted([me.device_id, peer.device_id]))
                self.assertEqual(folder.findtext("paused"), "true" if paused else "false")
                self.assertEqual(len(folder.findall("paused")), 1)
                self.assertEqual(len(folder.findall("versioning")), 1)
                self.assertIsNone(folder.find("versioning").get("type"))
                if generated is GENERATED:  # this version's own folder defaults are kept
                    self.assertEqual(folder.findtext("minDiskFree"), "1")
                    self.assertEqual(folder.findtext("maxConflicts"), "10")

    def test_a_generated_file_that_is_not_a_configuration_is_refused(self):
        a = node("A", ID_A, 1, 2)
        b = node("B", ID_B, 3, 4)
        for text, reason in [("", "does not parse"), ("<configuration>", "does not parse"),
                             ("<html><body/></html>", "holds <html>")]:
            with self.subTest(text=text):
                with self.assertRaises(bench_peers.Failed) as caught:
                    bench_peers.syncthing_config(text, a, b, "/p", "sendonly", True)
                self.assertIn(reason, str(caught.exception))


class SyncthingRepliesTest(unittest.TestCase):
    """Reading what Syncthing prints and answers: a reply that says less than done is not done."""

    def test_device_id(self):
        cases = [  # (printed, id read)
            (ID_A + "\n", ID_A),
            ("  " + ID_A + "  \n", ID_A),
            ("WARNING: something\n" + ID_A + "\n", ID_A),
            (ID_A + "\n" + ID_B + "\n", None),  # which one?
            (ID_A.lower() + "\n", None),
            (ID_A[:-1] + "\n", None),
            ("Device ID: " + ID_A + "\n", None),  # not the line --device-id prints
            ("", None),
        ]
        for printed, want in cases:
            with self.subTest(printed=printed):
                self.assertEqual(bench_peers.parse_device_id(printed), want)

    def test_connected(self):
        cases = [  # (reply, connected)
            ({"connections": {ID_B: {"connected": True}}}, True),
            ({"connections": {ID_B: {"connected": False}}}, False),
            ({"connections": {ID_A: {"connected": True}}}, False),  # another device
            ({"connections": {ID_B: {"connected": "true"}}}, False),
            ({"connections": []}, False),
            (None, False),
        ]
        for reply, want in cases:
            with self.subTest(reply=reply):
                self.assertEqual(bench_peers.connected(reply, ID_B), want)

    def test_in_sync(self):
        done_a = {"completion": 100, "needItems": 0, "needBytes": 0, "needDeletes": 0,
                  "remoteState": "valid"}
        done_b = {"state": "idle", "needTotalItems": 0, "globalFiles": 3, "inSyncFiles": 3,
                  "globalBytes": 300, "inSyncBytes": 300}
        cases = [  # (A's completion of B, B's status, in sync)
            (done_a, done_b, True),
            ({**done_a, "completion": 100.0}, done_b, True),
            ({k: v for k, v in done_a.items() if k != "remoteState"}, done_b, True),  # older
            ({**done_a, "completion": 99.5, "needItems": 1, "needBytes": 512}, done_b, False),
            # B has not told A yet, or does not share the folder (then 100 means nothing).
            ({**done_a, "remoteState": "notSharing"}, done_b, False),
            ({**done_a, "remoteState": "unknown"}, done_b, False),
            (done_a, {**done_b, "state": "syncing"}, False),
            (done_a, {**done_b, "needTotalItems": 2}, False),
            # B idle on an index without all of A's files: not there yet.
            (done_a, {**done_b, "globalFiles": 2, "inSyncFiles": 2}, False),
            (done_a, {**done_b, "inSyncBytes": 200}, False),
            # Replies that say nothing, or something else.
            ({}, done_b, False),
            (done_a, {}, False),
            (None, done_b, False),
            (done_a, ["idle"], False),
        ]
        for completion, status, want in cases:
            with self.subTest(completion=completion, status=status):
                self.assertEqual(bench_peers.in_sync(completion, status, 3), want)

    def test_free_ports_are_distinct_and_free(self):
        ports = bench_peers.free_ports(4)
        self.assertEqual(len(set(ports)), 4)
        for port in ports:
            with socket.socket() as s:
                s.bind(("127.0.0.1", port))


FAKE_SYNCTHING = r"""#!/usr/bin/env python3
# Stands in for syncthing: how it behaves is in $FAKE_MODE.
import os, signal, sys, time
mode = os.environ["FAKE_MODE"]
home = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--home=")][0]
if sys.argv[1] == "generate":
    if mode == "generate fails":
        sys.exit("cannot write key")
    with open(os.path.join(home, "config.xml"), "w") as f:
        f.write("<configuration version='36'><gui/><options/></configuration>")
elif "--device-id" in sys.argv:
    print("" if mode == "no device id" else "%s" if home.endswith("a") else "%s")
else:
    if mode == "exits":
        sys.exit("FATAL: the config cannot be loaded")
    signal.signal(signal.SIGTERM, signal.SIG_IGN)  # only a kill stops it
    time.sleep(600)
""" % (ID_A, ID_B)


class SyncthingCleanUpTest(unittest.TestCase):
    """A pair that cannot start gives a skipped line and leaves no process, marker or home."""

    def test_a_failed_start_leaves_nothing_behind(self):
        cases = [  # (how the stand-in behaves, START_LIMIT_S, the reason)
            ("generate fails", 60, "syncthing generate exited with 1: cannot write key"),
            ("no device id", 60, "no device id"),
            ("exits", 60, "syncthing exited with 1: FATAL: the config cannot be loaded"),
            # Never answers and ignores SIGTERM: given up on at the deadline, then killed.
            ("hangs", 1, "REST did not answer in 1 s"),
        ]
        real_start = bench_peers.SyncthingNode.start
        real_run = bench_peers.run_for_output

        def run_for_output(argv, env=None, limit=bench_peers.TOOL_LIMIT_S, keep_output=True):
            # The stand-in's one-shot steps (generate, --device-id) get a minute whatever the
            # start limit is: on a busy machine a Python start alone can take over a second, and
            # the deadline meant here is the hung instance's.
            return real_run(argv, env, max(limit, 60), keep_output)
        for mode, limit, reason in cases:
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as scratch:
                bin_dir = os.path.join(scratch, "bin")
                os.mkdir(bin_dir)
                fake = os.path.join(bin_dir, "syncthing")
                with open(fake, "w") as f:
                    f.write(FAKE_SYNCTHING)
                os.chmod(fake, stat.S_IRWXU)
                a, b = os.path.join(scratch, "a"), os.path.join(scratch, "b")
                os.makedirs(a)
                os.makedirs(b)
                env = {"PATH": bin_dir + os.pathsep + os.environ["PATH"], "FAKE_MODE": mode}
                started = []

                def start(node):
                    real_start(node)
                    started.append(node.process.pid)
                tool = bench_peers.Syncthing(os.path.join(scratch, "home"))
                with mock.patch.dict(os.environ, env), \
                        mock.patch.multiple(bench_peers, START_LIMIT_S=limit, STOP_LIMIT_S=0.5), \
                        mock.patch.object(bench_peers.SyncthingNode, "start", start), \
                        mock.patch.object(bench_peers, "run_for_output", run_for_output), \
                        contextlib.redirect_stderr(io.StringIO()):
                    got = tool.sync(a, b)
                    tool.close()
                self.assertIsInstance(got, str)
                self.assertIn(reason, got)
                self.assertEqual(os.listdir(a), [])  # the folder markers are gone again
                self.assertEqual(os.listdir(b), [])
                self.assertEqual(os.listdir(tool.home), [])
                self.assertEqual(len(started), 2 if mode in ("exits", "hangs") else 0)
                for pid in started:
                    with self.assertRaises(ProcessLookupError):
                        os.kill(pid, 0)


if __name__ == "__main__":
    unittest.main()
