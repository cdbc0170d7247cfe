# SPDX-License-Identifier: ISC
"""Hostile surroundings: odd standard handles, a deep directory, odd time zones. No run hangs."""

import datetime
import os
import subprocess
import unittest

from harness import BULLETIN, OLD_BULLETIN, BoardTestCase, expected_bulletin, report, run

WHEN = "2026-12-23 12:00:00"
TODAY = datetime.date(2026, 12, 23)
REPORT = report("Path/File access error", "0010")


class StandardHandles(BoardTestCase):
    def run_staged(self, fail, **handles):
        """One run with the standard handles given; FAIL makes it a failed one (read-only)."""
        self.write_old(mode=0o444 if fail else 0o644)
        return self.run_korvanel(when=WHEN, **{"stderr": subprocess.DEVNULL, **handles})

    def assert_outcome(self, result, fail):
        self.assertEqual(result.returncode, 1 if fail else 0)
        self.assertEqual(self.read(), OLD_BULLETIN if fail else expected_bulletin(TODAY))
        self.assertEqual(os.listdir(self.dir), [BULLETIN])

    def test_standard_output_closed_full_or_gone(self):
        for fail in (False, True):
            with self.subTest(stdout="closed", fail=fail):
                result = self.run_staged(fail, stdout=None, preexec_fn=lambda: os.close(1))
                self.assert_outcome(result, fail)
            with self.subTest(stdout="/dev/full", fail=fail):
                with open("/dev/full", "wb") as full:
                    self.assert_outcome(self.run_staged(fail, stdout=full), fail)
            with self.subTest(stdout="pipe without a reader", fail=fail):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    # Not killed by SIGPIPE: the exit status still tells what happened.
                    self.assert_outcome(self.run_staged(fail, stdout=write_end), fail)
                finally:
                    os.close(write_end)

    def test_standard_input_closed(self):
        for fail in (False, True):
            with self.subTest(fail=fail):
                result = self.run_staged(fail, stdin=None, preexec_fn=lambda: os.close(0))
                self.assert_outcome(result, fail)
                self.assertEqual(result.stdout, REPORT if fail else b"")


class DeepDirectory(BoardTestCase):
    def test_working_directory_thousands_of_bytes_deep(self):
        fd = os.open(self.dir, os.O_RDONLY)
        for _ in range(30):  # 30 levels of 200 bytes: past PATH_MAX
            os.mkdir("d" * 200, dir_fd=fd)
            deeper = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = deeper
        try:
            result = run(None, when=WHEN, preexec_fn=lambda: os.fchdir(fd), pass_fds=(fd,))
            self.assertEqual((result.returncode, result.stdout), (0, b""))
            with open(os.open(BULLETIN, os.O_RDONLY, dir_fd=fd), "rb") as f:
                self.assertEqual(f.read(), expected_bulletin(TODAY))
            self.assertEqual(os.listdir(fd), [BULLETIN])
        finally:
            os.close(fd)


class TimeZones(BoardTestCase):
    def test_unset_empty_or_unknown_zone_still_gives_a_date(self):
        for tz in (None, "", "Nowhere/Atlantis", ":/no/such/file"):
            with self.subTest(tz=tz):
                self.assert_succeeded(self.run_korvanel(when=WHEN, tz=tz), TODAY)


if __name__ == "__main__":
    unittest.main()
