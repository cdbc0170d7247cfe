# SPDX-License-Identifier: ISC
"""Many runs at once, and a reader that must only ever see a whole bulletin."""

import contextlib
import datetime
import functools
import itertools
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import harness
import shared_folder
from harness import (BULLETIN, OLD_BULLETIN, BoardTestCase, environment, expected_bulletin,
                     tool, wait_until)

DAYS = ["2026-12-24", "2026-12-25", "2027-02-01"]  # three bulletins that differ


@functools.cache
def whole():
    """Every bulletin a reader may see: the old one, or one of the runs' (read when a test runs)."""
    return {expected_bulletin(datetime.date.fromisoformat(d)) for d in DAYS} | {OLD_BULLETIN}


def start(cwd, day):
    return subprocess.Popen([*harness.COMMAND], cwd=cwd, env=environment(f"{day} 12:00:00"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)


class Crowd(BoardTestCase):
    def test_runs_at_once_all_succeed_and_leave_one_whole_bulletin(self):
        self.write_old()
        runs = [start(self.dir, DAYS[i % len(DAYS)]) for i in range(48)]
        for proc in runs:
            out, _ = proc.communicate(timeout=60)
            self.assertEqual((proc.returncode, out), (0, b""))
        self.assertIn(self.read(), whole() - {OLD_BULLETIN})
        self.assertEqual(os.listdir(self.dir), [BULLETIN])

    def test_a_reader_never_sees_a_missing_empty_or_partial_bulletin(self):
        self.write_old()
        seen, bad, reads, done = set(), [], [], threading.Event()

        def read_in_a_loop():
            while not done.is_set():
                try:
                    with open(self.path(), "rb") as f:
                        content = f.read()
                except OSError as error:
                    bad.append(repr(error))
                    continue
                reads.append(1)
                if content in whole():
                    seen.add(content)
                else:
                    bad.append(content)

        reader = threading.Thread(target=read_in_a_loop)
        reader.start()
        try:
            for batch in range(25):  # hundreds of runs, a dozen at a time
                runs = [start(self.dir, DAYS[(batch + i) % len(DAYS)]) for i in range(12)]
                for proc in runs:
                    proc.communicate(timeout=60)
                    self.assertEqual(proc.returncode, 0)
        finally:
            done.set()
            reader.join()
        self.assertEqual(bad[:3], [])
        self.assertGreater(len(seen), 1, "the reader saw no replacement")
        self.assertGreater(len(reads), 300)
        self.assertEqual(os.listdir(self.dir), [BULLETIN])


@unittest.skipUnless(os.geteuid() == 0 and os.path.exists("/dev/fuse"),
                     "needs root and FUSE (/dev/fuse)")
class CrowdOnFuse(BoardTestCase):
    """A bindfs view of the board: there another run's rename is not atomic to a lookup, and the
    bulletin's name is missing for a moment while it is made."""

    def test_runs_at_once_all_succeed_and_leave_one_whole_bulletin(self):
        source = tempfile.mkdtemp(prefix="korvanel-under-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        board = os.path.join(self.dir, "board")
        os.mkdir(board)
        subprocess.run([tool("bindfs"), source, board], check=True)
        self.addCleanup(subprocess.run, [tool("umount"), board], check=True)
        with open(os.path.join(source, BULLETIN), "wb") as f:
            f.write(OLD_BULLETIN)
        os.chmod(os.path.join(source, BULLETIN), 0o640)
        for at_once, rounds in ((2, 100), (4, 50), (100, 2)):
            with self.subTest(at_once=at_once):
                for turn in range(rounds):
                    runs = [start(board, DAYS[(turn + i) % len(DAYS)]) for i in range(at_once)]
                    outputs = [proc.communicate(timeout=60)[0] for proc in runs]
                    outcomes = {(proc.returncode, out) for proc, out in zip(runs, outputs)}
                    self.assertEqual(outcomes, {(0, b"")}, f"round {turn}")
                    self.assertEqual([n for n in os.listdir(source) if ".tmp." in n], [])
                    # A run's file replaced while another run still had it open is kept by
                    # bindfs (.fuse_hidden...) until the close reaches it, after the run ends.
                    wait_until(lambda: os.listdir(source) == [BULLETIN], "only the bulletin")
                with open(os.path.join(source, BULLETIN), "rb") as f:
                    self.assertIn(f.read(), whole() - {OLD_BULLETIN})
                # The old bulletin's mode throughout: no run took it for a new one.
                self.assertEqual(os.stat(os.path.join(source, BULLETIN)).st_mode & 0o777, 0o640)


@unittest.skipIf(shared_folder.missing(), shared_folder.missing())
class CrowdOnTwoMounts(unittest.TestCase):
    """One folder through two FUSE mounts, as boards on a LAN share one, a run on each at once
    and readers through both. There a rename over a name that a reader holds open first moves
    the open file aside, and the other mount may have the name away at that moment."""

    # Each test gives rounds enough to show the fault: before the rename looked again, nine
    # trials on two cores refused a run first by round 16 on sshfs, by round 51 on bindfs.
    def setUp(self):
        if harness.EMULATOR:
            self.skipTest("under qemu-user each run is many times slower; the x86-64 build runs "
                          "the same code here, and the rename's second look runs everywhere")

    def crowd(self, mounts, folder, rounds):
        with open(os.path.join(folder, BULLETIN), "wb") as f:
            f.write(OLD_BULLETIN)
        done = threading.Event()

        # What a reader reads here is the mounts' to keep whole: each caches a file's size for a
        # moment, and may cut the bulletin another mount replaced to the length it had.
        # Each keeps the bulletin open until it has it again, so that a rename mostly finds it
        # held.
        def read_in_a_loop():
            held = None
            for turn in itertools.count():
                if done.is_set():
                    break
                with contextlib.suppress(FileNotFoundError):  # the mount's moment, not gone
                    now = open(os.path.join(mounts[turn % len(mounts)], BULLETIN), "rb")
                    now.read()
                    if held:
                        held.close()
                    held = now
            if held:
                held.close()

        readers = [threading.Thread(target=read_in_a_loop) for _ in range(4)]
        for reader in readers:
            reader.start()
        try:
            for turn in range(rounds):
                runs = [start(board, DAYS[(turn + i) % len(DAYS)])
                        for i, board in enumerate(mounts)]
                outcomes = [(proc.communicate(timeout=60)[0], proc.returncode) for proc in runs]
                self.assertEqual(outcomes, [(b"", 0)] * len(mounts), f"round {turn}")
                # A file of the FUSE layer's own (.fuse_hidden...) is its to remove.
                self.assertEqual([name for name in os.listdir(folder) if ".tmp." in name], [])
        finally:
            done.set()
            for reader in readers:
                reader.join()
        with open(os.path.join(folder, BULLETIN), "rb") as f:
            self.assertIn(f.read(), whole() - {OLD_BULLETIN})

    def test_through_two_sshfs_mounts(self):
        folder = shared_folder.shared_folder(self)
        server = shared_folder.SshServer(self)
        self.crowd([server.mount(self, folder) for _ in range(2)], folder, 150)

    def test_through_two_bindfs_mounts(self):
        folder = shared_folder.shared_folder(self)
        self.crowd([shared_folder.bindfs_view(self, folder) for _ in range(2)], folder, 300)


if __name__ == "__main__":
    unittest.main()
