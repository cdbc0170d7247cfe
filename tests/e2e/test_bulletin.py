"""A successful run: the exact bulletin for the date, in place of whatever was there."""

import datetime
import os
import subprocess
import threading
import time
import unittest

from harness import (BULLETIN, KORVANEL, LIBFAKETIME, OLD_BULLETIN, TIME_LIMIT, BoardTestCase, at_instant,
                     environment, expected_bulletin)


class Dates(BoardTestCase):
    def test_bulletin_for_each_date(self):
        # Around the year's turn, Christmas Eve and Day, leap days and the ends of the clock.
        dates = ["2026-12-23", "2026-12-24", "2026-12-25", "2026-12-26", "2026-12-31",
                 "2027-01-01", "2027-12-25", "2027-12-31", "2028-01-01", "2028-02-28",
                 "2028-02-29", "2028-03-01", "2028-12-24", "2028-12-25", "2100-02-28",
                 "2100-03-01", "2000-02-29", "1970-01-01", "2038-01-19", "9999-12-25"]
        for text in dates:
            for clock in ("00:00:00", "23:59:59"):
                with self.subTest(date=text, clock=clock):
                    result = self.run_korvanel(when=f"{text} {clock}")
                    self.assert_succeeded(result, datetime.date.fromisoformat(text))
        # Past the last second a signed 32-bit clock can hold.
        self.assert_succeeded(self.run_korvanel(when="2038-01-19 03:14:08"),
                              datetime.date(2038, 1, 19))

    def test_local_date_follows_the_time_zone(self):
        # One instant, 23:30 on Christmas Eve in UTC: already Christmas Day in Tokyo.
        instant = datetime.datetime(2026, 12, 24, 23, 30, tzinfo=datetime.timezone.utc)
        for tz, day in (("UTC", 24), ("Asia/Tokyo", 25), ("America/New_York", 24)):
            with self.subTest(tz=tz):
                result = self.run_korvanel(tz=tz, extra_env=at_instant(instant))
                self.assert_succeeded(result, datetime.date(2026, 12, day))


class Replacing(BoardTestCase):
    def test_creates_a_missing_bulletin_readable_by_the_board(self):
        old_umask = os.umask(0o022)
        try:
            result = self.run_korvanel(when="2026-12-24 08:00:00")
        finally:
            os.umask(old_umask)
        self.assert_succeeded(result, datetime.date(2026, 12, 24))
        self.assertEqual(os.stat(self.path()).st_mode & 0o777, 0o644)

    def test_replaces_an_old_bulletin_of_any_size_whole(self):
        for old in (b"", OLD_BULLETIN, b"\x1a" * 100_000):
            with self.subTest(size=len(old)):
                self.write_old(old)
                self.assert_succeeded(self.run_korvanel(when="2027-06-01 12:00:00"),
                                      datetime.date(2027, 6, 1))

    def test_runs_sharing_a_process_id_never_expose_a_partial_bulletin(self):
        # Runs in two containers on one board directory can have one process ID. The first is
        # held up before its write; the second runs meanwhile. A killed run's leftover is
        # neither's to remove.
        self.write_old()
        leftover = "quotes.bbs.tmp.Kil1ed"
        with open(self.path(leftover), "wb") as f:
            f.write(b" \r\n half a bulle")
        when = "2026-12-24 08:00:00"
        new = expected_bulletin(datetime.date(2026, 12, 24))
        same_pid = ("-e", "inject=getpid:retval=4242")
        # The clock is set for the program alone: strace's own delay runs on the real one.
        slow = ("strace", "-qq", "-o", "/dev/null", "-E", f"LD_PRELOAD={LIBFAKETIME}", "-E",
                f"FAKETIME=@{when}", "-e", "trace=write,getpid", *same_pid,
                "-e", "inject=write:delay_enter=1500000:when=1")
        seen = set()
        stop = threading.Event()

        def read_throughout():
            while not stop.is_set():
                try:
                    seen.add(self.read())
                except FileNotFoundError:
                    seen.add(None)

        reader = threading.Thread(target=read_throughout)
        reader.start()
        try:
            first = subprocess.Popen([*slow, KORVANEL], cwd=self.dir, stdout=subprocess.PIPE,
                                     env=environment(), start_new_session=True)
            self.addCleanup(lambda: first.poll() is None and os.killpg(first.pid, 9))
            deadline = time.monotonic() + TIME_LIMIT
            while len(os.listdir(self.dir)) < 3 and time.monotonic() < deadline:
                time.sleep(0.01)  # until the first run's temporary file exists
            second = self.run_korvanel(when=when,
                                       wrap=("strace", "-qq", "-o", "/dev/null", *same_pid))
            out, _ = first.communicate(timeout=TIME_LIMIT)
        finally:
            stop.set()
            reader.join()
        self.assertEqual((first.returncode, out), (0, b""))
        self.assertEqual((second.returncode, second.stdout), (0, b""), second.stderr)
        self.assertLessEqual(seen, {OLD_BULLETIN, new})
        self.assertEqual(self.read(), new)
        self.assertEqual(sorted(os.listdir(self.dir)), [BULLETIN, leftover])

    def test_two_runs_on_one_day_leave_identical_bytes(self):
        self.run_korvanel(when="2026-12-26 01:00:00")
        first = self.read()
        self.run_korvanel(when="2026-12-26 22:00:00")
        self.assertEqual(self.read(), first)

    def test_ignores_arguments_and_never_reads_standard_input(self):
        read_end, write_end = os.pipe()
        try:
            os.write(write_end, b"typed")
            result = self.run_korvanel(when="2026-12-25 12:00:00", args=("--help", "-x", "1"),
                                       stdin=read_end)
            self.assert_succeeded(result, datetime.date(2026, 12, 25))
            os.set_blocking(read_end, False)
            self.assertEqual(os.read(read_end, 16), b"typed")
        finally:
            os.close(read_end)
            os.close(write_end)

    def test_standard_handles_closed(self):
        # Nothing to say on success, so closed handles change nothing.
        result = self.run_korvanel(when="2026-12-25 12:00:00", stdin=None, stdout=None,
                                   stderr=None, close_fds=True,
                                   preexec_fn=lambda: [os.close(fd) for fd in (0, 1, 2)])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read(), expected_bulletin(datetime.date(2026, 12, 25)))


class SymbolicLinks(BoardTestCase):
    def test_a_link_is_replaced_and_its_target_left_alone(self):
        outside = self.path("outside")
        os.mkdir(outside)
        target = os.path.join(outside, "target.txt")
        with open(target, "wb") as f:
            f.write(OLD_BULLETIN)
        os.chmod(target, 0o444)  # not even a read-only target stops the replacement
        os.symlink(target, self.path())
        result = self.run_korvanel(when="2026-12-24 12:00:00")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse(os.path.islink(self.path()))
        self.assertEqual(self.read(), expected_bulletin(datetime.date(2026, 12, 24)))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), OLD_BULLETIN)
        self.assertEqual(sorted(os.listdir(self.dir)), ["outside", BULLETIN])

    def test_a_dangling_link_creates_nothing_where_it_points(self):
        outside = self.path("outside")
        os.mkdir(outside)
        os.symlink(os.path.join(outside, "never"), self.path())
        result = self.run_korvanel(when="2026-12-24 12:00:00")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(self.read(), expected_bulletin(datetime.date(2026, 12, 24)))


if __name__ == "__main__":
    unittest.main()
