# SPDX-License-Identifier: ISC
"""A successful run: the exact bulletin for the date, in place of whatever was there."""

import datetime
import os
import re
import signal
import subprocess
import tempfile
import threading
import unittest

from bulletin_cases import EDGE_DATES, bulletin, days_from_civil, edge_dates
import harness
from harness import (BULLETIN, OLD_BULLETIN, QUESTIONS, TIME_LIMIT, BoardTestCase, at_instant,
                     environment, expected_bulletin, run, tool, trace, wait_until)

WHEN = "2026-12-23 12:00:00"
IS_ROOT = os.geteuid() == 0


class Dates(BoardTestCase):
    def test_bulletin_for_each_date(self):
        # The edge dates the clock can be set to, at the first and the last second of the day.
        for date in edge_dates(1970, 9999):
            for clock in ("00:00:00", "23:59:59"):
                with self.subTest(date=date, clock=clock):
                    result = self.run_korvanel(when=f"{date.iso} {clock}")
                    self.assert_succeeded(result, datetime.date.fromisoformat(date.iso))
        # Past the last second a signed 32-bit clock can hold (a 32-bit build's clock is 64 bits
        # wide; with 32 its bulletins from here on were those of 1969).
        self.assert_succeeded(self.run_korvanel(when="2038-01-19 03:14:08"),
                              datetime.date(2038, 1, 19))

    def test_local_date_follows_the_time_zone(self):
        # One instant, 23:30 on Christmas Eve in UTC: already Christmas Day in Tokyo.
        instant = datetime.datetime(2026, 12, 24, 23, 30, tzinfo=datetime.timezone.utc)
        for tz, day in (("UTC", 24), ("Asia/Tokyo", 25), ("America/New_York", 24)):
            with self.subTest(tz=tz):
                result = self.run_korvanel(tz=tz, extra_env=at_instant(instant))
                self.assert_succeeded(result, datetime.date(2026, 12, day))


# Stands in for the C library's time(), for instants past what libfaketime can reach.
CLOCK_SHIM = r"""
#include <stdlib.h>
#include <time.h>
time_t time(time_t* out) {
  const time_t now = (time_t)strtoll(getenv("KORVANEL_TEST_TIME"), 0, 10);
  if (out) *out = now;
  return now;
}
"""


class FarYears(BoardTestCase):
    def test_any_year_the_clock_can_give(self):
        with tempfile.TemporaryDirectory() as scratch:
            shim = os.path.join(scratch, "clock.so")
            source = os.path.join(scratch, "clock.c")
            with open(source, "w") as f:
                f.write(CLOCK_SHIM)
            # For the program's architecture, with a 32-bit C library's wide clock, whose time()
            # the program calls there.
            subprocess.run([*(harness.TARGET_CC or [tool("cc")]), "-shared", "-fPIC",
                            "-D_TIME_BITS=64", "-D_FILE_OFFSET_BITS=64", "-o", shim, source],
                           check=True)
            # Beyond the years libfaketime reaches: past std::chrono's and a struct tm's, and
            # before year 1.
            within_reach = edge_dates(1970, 9999)
            for date in (date for date in EDGE_DATES if date not in within_reach):
                with self.subTest(date=date):
                    seconds = days_from_civil(*date.ymd) * 86400
                    result = run(self.dir, preload=shim,
                                 extra_env={"KORVANEL_TEST_TIME": str(seconds)})
                    self.assertEqual((result.returncode, result.stdout), (0, b""), result.stderr)
                    self.assertEqual(self.read(), bulletin(*date.ymd, harness.SIGN_OFF))


class Permissions(BoardTestCase):
    """The new bulletin keeps what the board reads it by: the old one's permission bits and,
    where the run may set them, its owner and group."""

    def setUp(self):
        super().setUp()
        if not IS_ROOT:
            self.skipTest("needs root to give files to another user")

    def test_mode_and_owner_are_kept_whatever_the_umask(self):
        # (old mode, who runs, umask, mode afterwards); the old file is nobody's.
        cases = [(0o640, "root", 0o077, 0o640),
                 (0o4764, "root", 0o022, 0o764),  # never a set-id bit
                 (0o604, "nobody", 0o077, 0o604)]
        os.chown(self.dir, 65534, 65534)
        for mode, who, mask, expected in cases:
            with self.subTest(mode=oct(mode), who=who):
                self.write_old(mode=mode)
                os.chown(self.path(), 65534, 65534)
                os.chmod(self.path(), mode)  # chown cleared any set-id bit
                run_as = self.run_as_nobody if who == "nobody" else self.run_korvanel
                result = run_as(when=WHEN, preexec_fn=lambda: os.umask(mask))
                self.assert_succeeded(result, datetime.date(2026, 12, 23))
                st = os.stat(self.path())
                self.assertEqual((st.st_mode & 0o7777, st.st_uid, st.st_gid),
                                 (expected, 65534, 65534))

    def test_an_access_list_is_kept(self):
        self.write_old(mode=0o600)
        subprocess.run([tool("setfacl"), "-m", "u:65534:r", self.path()], check=True)
        before = os.getxattr(self.path(), "system.posix_acl_access")
        self.assert_succeeded(self.run_korvanel(when=WHEN), datetime.date(2026, 12, 23))
        self.assertEqual(os.getxattr(self.path(), "system.posix_acl_access"), before)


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
        # Past 2 GiB (sparse): a 32-bit build looks at it with 64-bit offsets.
        self.write_old()
        os.truncate(self.path(), 3 << 30)
        self.assert_succeeded(self.run_korvanel(when="2027-06-01 12:00:00"),
                              datetime.date(2027, 6, 1))

    def test_runs_sharing_a_process_id_never_expose_a_partial_bulletin(self):
        # Runs in two containers on one board directory can have one process ID. The first is
        # stopped before its flush, its temporary file written, and goes on only once the second
        # has run. A killed run's leftover is neither's to remove.
        self.write_old()
        leftover = "quotes.bbs.tmp.Kil1ed"
        with open(self.path(leftover), "wb") as f:
            f.write(b" \r\n half a bulle")
        when = "2026-12-24 08:00:00"
        new = expected_bulletin(datetime.date(2026, 12, 24))
        same_pid = ("-e", "inject=getpid:retval=4242")
        # The clock is set for the program alone. Its first flush is its temporary file's (the
        # clock's library writes, but flushes nothing): a stop there holds it until told.
        held = ("strace", "-qq", "-o", "/dev/null", "-E", f"LD_PRELOAD={harness.LIBFAKETIME}",
                "-E", f"FAKETIME=@{when}", "-e", "trace=fsync,getpid", *same_pid,
                "-e", "inject=fsync:signal=SIGSTOP:when=1")
        seen = set()
        stop = threading.Event()

        def read_throughout():
            while not stop.is_set():
                try:
                    seen.add(self.read())
                except FileNotFoundError:
                    seen.add(None)

        def written(data):
            return any(os.path.getsize(self.path(name)) == len(data)
                       for name in os.listdir(self.dir)
                       if name.startswith(BULLETIN + ".tmp.") and name != leftover)

        reader = threading.Thread(target=read_throughout)
        reader.start()
        try:
            first = subprocess.Popen([*held, *harness.COMMAND], cwd=self.dir,
                                     stdout=subprocess.PIPE, env=environment(traced=True),
                                     start_new_session=True)
            self.addCleanup(lambda: first.poll() is None and os.killpg(first.pid, 9))
            # Once its temporary file is written, it cannot get past the flush until continued.
            wait_until(lambda: written(new), "the first run's temporary file written")
            second = self.run_korvanel(when=when,
                                       wrap=("strace", "-qq", "-o", "/dev/null", *same_pid))
            os.killpg(first.pid, signal.SIGCONT)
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

    def test_arguments_only_ask_questions_and_standard_input_is_never_read(self):
        # A question opens no file of the directory at all; no run reads standard input.
        when = "2026-12-25 12:00:00"

        def run_with(args):
            read_end, write_end = os.pipe()
            self.addCleanup(os.close, read_end)
            self.addCleanup(os.close, write_end)
            os.write(write_end, b"typed")
            calls = trace(self.dir, when=when, args=args, stdin=read_end,
                          stdout=subprocess.DEVNULL)
            if QUESTIONS[args]:
                self.assertFalse([line for _, line in calls if BULLETIN in line])
            result = self.run_korvanel(when=when, args=args, stdin=read_end)
            os.set_blocking(read_end, False)
            self.assertEqual(os.read(read_end, 16), b"typed")
            return result

        self.assert_questions_answered(run_with, datetime.date(2026, 12, 25), b"\n")

    def test_standard_handles_closed(self):
        # Nothing to say on success, so closed handles change nothing.
        result = self.run_korvanel(when="2026-12-25 12:00:00", stdin=None, stdout=None,
                                   stderr=None, close_fds=True,
                                   preexec_fn=lambda: [os.close(fd) for fd in (0, 1, 2)])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read(), expected_bulletin(datetime.date(2026, 12, 25)))


class Durability(BoardTestCase):
    def test_flushed_before_its_rename_then_under_its_new_name_then_the_directory(self):
        # What a power cut may find: the new bulletin whole before it takes the name, then the
        # renamed entry (Linux's vfat writes it only with the file), then the directory's.
        # strace's -y names each descriptor's file as it is at the call.
        self.write_old()
        board = os.path.realpath(self.dir)
        steps = []
        for name, line in trace(self.dir, wrap_extra=("-y",)):
            if name.startswith("rename"):
                steps.append("rename")
                continue
            target = re.match(r"\w+\(\d+<([^>]*)>", line)
            if target and name in ("write", "fsync", "fdatasync", "sync_file_range"):
                path = os.path.relpath(target.group(1), board)
                path = re.sub(r"\.tmp\.\w{6}$", ".tmp.*", path)
                if not path.startswith(".."):  # not the board's: the runtime's own
                    steps.append(f"{name} {path}")
        self.assertEqual(steps, ["write quotes.bbs.tmp.*", "fsync quotes.bbs.tmp.*", "rename",
                                 "fsync quotes.bbs", "fsync ."])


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
