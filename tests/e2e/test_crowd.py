# SPDX-License-Identifier: ISC
"""Many runs at once, and a reader that must only ever see a whole bulletin."""

import datetime
import functools
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import harness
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
                    # A name replaced while open stays as .fuse_hidden* until bindfs hears
                    # of its last close, which the kernel sends after the run has ended.
                    wait_until(lambda: not any(name.startswith(".fuse_hidden")
                                               for name in os.listdir(source)),
                               "bindfs releasing the files the runs closed")
                    self.assertEqual(os.listdir(source), [BULLETIN])
                with open(os.path.join(source, BULLETIN), "rb") as f:
                    self.assertIn(f.read(), whole() - {OLD_BULLETIN})
                # The old bulletin's mode throughout: no run took it for a new one.
                self.assertEqual(os.stat(os.path.join(source, BULLETIN)).st_mode & 0o777, 0o640)


if __name__ == "__main__":
    unittest.main()
