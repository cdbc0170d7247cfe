# SPDX-License-Identifier: ISC
"""A failed run: exit 1, one report line, and the old bulletin exactly as it was."""

import datetime
import fcntl
import os
import signal
import socket
import stat
import subprocess
import unittest

import harness
from harness import (BULLETIN, OLD_BULLETIN, REPORT_FORM, BoardTestCase, RealClock, call_name,
                     injected, occurrence, report, run, tool, trace, wait_until)

WHEN = "2026-12-23 12:00:00"
IS_ROOT = os.geteuid() == 0

ACCESS = "Path/File access error"
DENIED = "Permission denied"


class NamesThatAreNotPlainFiles(BoardTestCase):
    def test_refused_without_blocking_and_left_as_they_were(self):
        def make_socket(path):
            sock = socket.socket(socket.AF_UNIX)
            sock.bind(path)
            self.addCleanup(sock.close)

        kinds = {
            "directory": (os.mkdir, stat.S_ISDIR),
            "fifo": (os.mkfifo, stat.S_ISFIFO),
            "socket": (make_socket, stat.S_ISSOCK),
        }
        # The null device, under the bulletin's name.
        kinds["device"] = (lambda p: os.mknod(p, 0o666 | stat.S_IFCHR, os.makedev(1, 3)),
                           stat.S_ISCHR)
        for kind, (make, is_kind) in kinds.items():
            with self.subTest(kind=kind):
                if kind == "device" and not IS_ROOT:
                    self.skipTest("needs root to make a device")
                make(self.path())
                result = self.run_korvanel(when=WHEN, timeout=10)
                self.assert_refused(result, ACCESS, "0010", old=None)
                self.assertTrue(is_kind(os.lstat(self.path()).st_mode))
                (os.rmdir if kind == "directory" else os.unlink)(self.path())


class ReadOnlyBulletin(BoardTestCase):
    def test_no_write_bit_is_refused_even_for_the_superuser(self):
        for mode in (0o444, 0o400, 0o000, 0o555):
            with self.subTest(mode=oct(mode)):
                self.write_old(mode=mode)
                self.assert_refused(self.run_korvanel(when=WHEN), ACCESS, "0010")
                self.assertEqual(os.stat(self.path()).st_mode & 0o777, mode)

    def test_any_write_bit_lets_the_superuser_replace_it(self):
        if not IS_ROOT:
            self.skipTest("needs root")
        self.write_old(mode=0o004 | 0o020)
        os.chown(self.path(), 65534, 65534)
        self.assert_succeeded(self.run_korvanel(when=WHEN), datetime.date(2026, 12, 23))


class Locks(BoardTestCase):
    def hold(self, lock):
        fd = os.open(self.path(), os.O_RDWR)
        self.addCleanup(os.close, fd)
        lock(fd)

    def test_exclusive_lock_of_another_program_is_refused(self):
        for name, lock in (("flock", lambda fd: fcntl.flock(fd, fcntl.LOCK_EX)),
                           ("fcntl", lambda fd: fcntl.lockf(fd, fcntl.LOCK_EX))):
            with self.subTest(lock=name):
                self.write_old()
                self.hold(lock)
                self.assert_refused(self.run_korvanel(when=WHEN), DENIED, "0030")
                os.unlink(self.path())  # drops the lock along with the file's name

    def test_shared_locks_of_readers_do_not_stop_the_run(self):
        self.write_old()
        self.hold(lambda fd: fcntl.flock(fd, fcntl.LOCK_SH))
        self.hold(lambda fd: fcntl.lockf(fd, fcntl.LOCK_SH))
        self.assert_succeeded(self.run_korvanel(when=WHEN), datetime.date(2026, 12, 23))

    def test_lock_held_by_the_flock_command(self):
        self.write_old()
        # Its own session, so that the sleep it starts goes with it.
        holder = subprocess.Popen([tool("flock"), "-x", self.path(), "sleep", "60"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(holder.wait)
        self.addCleanup(os.killpg, holder.pid, signal.SIGKILL)

        def locked():
            probe = os.open(self.path(), os.O_RDONLY)
            try:
                fcntl.flock(probe, fcntl.LOCK_SH | fcntl.LOCK_NB)
                return False
            except BlockingIOError:
                return True
            finally:
                os.close(probe)

        wait_until(locked, "the flock command holding its lock")
        self.assert_refused(self.run_korvanel(when=WHEN), DENIED, "0030")


class Surroundings(BoardTestCase):
    def test_removed_working_directory(self):
        board = self.path("board")
        os.mkdir(board)
        gone = ("sh", "-c", 'cd board && rmdir ../board && exec "$0" "$@"')
        result = run(self.dir, when=WHEN, wrap=gone)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, report("Path not found", "0050"))
        self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipUnless(IS_ROOT, "needs root to become another user")
    def test_read_only_directory_for_an_unprivileged_user(self):
        self.write_old()
        os.chown(self.path(), 65534, 65534)  # the bulletin is the user's, the directory is not
        self.assert_refused(self.run_as_nobody(WHEN), ACCESS, "0050")
        os.unlink(self.path())
        self.assert_refused(self.run_as_nobody(WHEN), ACCESS, "0050", old=None, names=())

    @unittest.skipUnless(IS_ROOT, "needs root to become another user")
    def test_bulletin_of_another_user(self):
        self.write_old()
        self.assert_refused(self.run_as_nobody(WHEN), ACCESS, "0020")

    def test_over_the_file_size_limit(self):
        # SIGXFSZ would end the run at its write: the write fails instead, and is reported. On
        # the real clock: libfaketime itself is now and then ended by SIGXFSZ under the limit,
        # before the program has made a call.
        self.write_old()
        result = self.run_korvanel(wrap=(tool("prlimit"), "--fsize=0", "--"))
        self.assert_refused(result, "Disk full", "0060")

    @unittest.skipUnless(IS_ROOT, "needs root to become another user")
    def test_directory_that_can_be_written_but_not_read(self):
        # Its flush after the rename would fail: refused before anything is written.
        self.write_old()
        os.chown(self.path(), 65534, 65534)
        os.chown(self.dir, 65534, 65534)
        os.chmod(self.dir, 0o300)
        self.assert_refused(self.run_as_nobody(WHEN), ACCESS, "00A0")

    @unittest.skipUnless(IS_ROOT, "needs root to make a directory append-only")
    def test_append_only_directory_collects_no_temporary_files(self):
        self.write_old()
        made = subprocess.run([tool("chattr"), "+a", self.dir], capture_output=True, text=True)
        if made.returncode:
            self.skipTest(f"this file system keeps no append-only flag: {made.stderr.strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-a", self.dir])
        for night in range(3):
            with self.subTest(night=night):
                self.assert_refused(self.run_korvanel(when=WHEN), DENIED, "00A0")

    @unittest.skipUnless(IS_ROOT, "needs root to make a file append-only")
    def test_append_only_bulletin_is_refused_at_the_rename(self):
        # The rename alone meets the flag: the new bulletin is written, then removed.
        self.write_old()
        made = subprocess.run([tool("chattr"), "+a", self.path()], capture_output=True, text=True)
        if made.returncode:
            self.skipTest(f"this file system keeps no append-only flag: {made.stderr.strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-a", self.path()])
        self.assert_refused(self.run_korvanel(when=WHEN), ACCESS, "0090")

    def test_no_file_handle_left_reads_too_many_files_at_any_step(self):
        # Fewer and fewer handles: each step that wants one says so, the flush's second handle
        # on the new bulletin (0080) among them; the loader needs a few first. On the real
        # clock: libfaketime's own handles come and go within a run.
        if harness.EMULATOR:
            self.skipTest("under qemu-user: the limit would bind qemu's own files; the x86-64 "
                          "build runs it")
        places = set()
        for handles in range(12, 2, -1):
            with self.subTest(handles=handles):
                self.write_old()
                result = self.run_korvanel(wrap=(tool("prlimit"), f"--nofile={handles}", "--"))
                if result.returncode == 127 or b"error while loading" in result.stderr:
                    continue
                if result.returncode:
                    self.assert_refused(result, "Too many files", result.stdout[-6:-2].decode())
                    places.add(result.stdout[-6:-2].decode())
        self.assertIn("0080", places)

    def test_little_memory_is_reported_never_a_crash(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("the sanitizers reserve more address space than any such limit")
        if harness.EMULATOR:
            self.skipTest("under qemu-user: the limit would bind qemu, whose code buffer alone "
                          "is larger; the x86-64 build runs it")
        self.write_old()
        started = 0
        for megabytes in range(1, 17):
            with self.subTest(megabytes=megabytes):
                result = self.run_korvanel(
                    when=WHEN, wrap=(tool("prlimit"), f"--as={megabytes << 20}", "--"))
                if result.returncode == 127 or b"error while loading" in result.stderr:
                    continue  # too little for the loader: the program never started
                started += 1
                self.assertIn(result.returncode, (0, 1), result.stderr)
                if result.returncode:
                    self.assertRegex(result.stdout, b"^" + REPORT_FORM + b"$")
        self.assertGreater(started, 0, "no limit let the program start")

    def test_full_disk(self):
        if not IS_ROOT:
            self.skipTest("needs root to mount a tmpfs")
        if subprocess.run([tool("mount"), "-t", "tmpfs", "-o", "size=64k", "tmpfs", self.dir]).returncode:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, [tool("umount"), "-l", self.dir])
        self.write_old()
        filler = os.open(self.path("filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b"\0" * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(filler)
        self.assert_refused(self.run_korvanel(when=WHEN), "Disk full", "0060",
                            names=(BULLETIN, "filler"))


TODAYS = None  # in a row: the bulletin the run wrote, on the real clock (see RealClock)

# (system call, which of its calls: line pattern and a line it comes after, fault,
#  message, location, the bulletin afterwards)
INJECTED = [
    ("newfstatat", r'"quotes.bbs"', None, "error=EIO", "Device I/O error", "0010", OLD_BULLETIN),
    ("lgetxattr", "", None, "error=EIO", "Device I/O error", "0010", OLD_BULLETIN),
    ("faccessat2", "", None, "error=EROFS", DENIED, "0020", OLD_BULLETIN),
    ("faccessat2", "", None, "error=EPERM", ACCESS, "0020", OLD_BULLETIN),  # immutable
    ("openat", r'"quotes.bbs"', None, "error=EBUSY", DENIED, "0020", OLD_BULLETIN),
    ("openat", r'"quotes.bbs"', None, "error=ENXIO", "Device unavailable", "0020", OLD_BULLETIN),
    ("openat", r'"quotes.bbs"', None, "error=ETXTBSY", DENIED, "0020", OLD_BULLETIN),
    ("openat", r'"quotes.bbs"', None, "error=ENFILE", "Too many files", "0020", OLD_BULLETIN),
    # A network mount's server lost, or its handle stale.
    ("openat", r'"quotes.bbs"', None, "error=ESTALE", "Device unavailable", "0020", OLD_BULLETIN),
    ("openat", r'"quotes.bbs"', None, "error=ETIMEDOUT", "Device unavailable", "0020",
     OLD_BULLETIN),
    ("faccessat2", "", None, "error=ENOTCONN", "Device unavailable", "0020", OLD_BULLETIN),
    ("close", "", r'"quotes.bbs"', "error=EIO", "Device I/O error", "0040", OLD_BULLETIN),
    # The directory is opened, and its flags read, before anything is written.
    ("openat", r'"\."', None, "error=EMFILE", "Too many files", "00A0", OLD_BULLETIN),
    ("openat", r'"\."', None, "error=EACCES", ACCESS, "00A0", OLD_BULLETIN),
    ("openat", r'\.tmp\.', None, "error=EMFILE", "Too many files", "0050", OLD_BULLETIN),
    ("openat", r'\.tmp\.', None, "error=ENOMEM", "Out of memory", "0050", OLD_BULLETIN),
    ("openat", r'\.tmp\.', None, "error=EROFS", DENIED, "0050", OLD_BULLETIN),
    ("openat", r'\.tmp\.', None, "error=ELOOP", "Too many files", "0050", OLD_BULLETIN),
    ("write", "", None, "error=ENOSPC", "Disk full", "0060", OLD_BULLETIN),
    ("write", "", None, "error=EDQUOT", "Disk full", "0060", OLD_BULLETIN),
    ("write", "", None, "retval=10", "Disk full", "0060", OLD_BULLETIN),
    ("write", "", None, "error=EFBIG", "Disk full", "0060", OLD_BULLETIN),
    ("fremovexattr", "", None, "error=EIO", "Device I/O error", "00C0", OLD_BULLETIN),
    ("fsync", "", None, "error=EIO", "Device I/O error", "0070", OLD_BULLETIN),
    ("fsync", "", None, "error=ENOMEDIUM", "Disk not ready", "0070", OLD_BULLETIN),
    ("fsync", "", None, "error=EMEDIUMTYPE", "Disk-media error", "0070", OLD_BULLETIN),
    ("fsync", "", None, "error=ENODEV", "Device unavailable", "0070", OLD_BULLETIN),
    ("fsync", "", None, "error=EINVAL", ACCESS, "0070", OLD_BULLETIN),  # no flush here
    ("close", "", r'\.tmp\.', "error=EIO", "Device I/O error", "0080", OLD_BULLETIN),
    ("close", "", r'\.tmp\.', "error=EPERM", ACCESS, "0080", OLD_BULLETIN),
    ("rename", "", None, "error=EXDEV", "File not found", "0090", OLD_BULLETIN),
    ("rename", "", None, "error=EINVAL", "File not found", "0090", OLD_BULLETIN),
    ("rename", "", None, "error=EACCES", ACCESS, "0090", OLD_BULLETIN),
    ("rename", "", None, "error=EBUSY", DENIED, "0090", OLD_BULLETIN),
    # After the rename the new bulletin is in place: a flush that fails is still reported.
    ("fsync", "", "^rename", "error=EIO", "Device I/O error", "00B0", TODAYS),
]


# A name missing for a moment, as another run's rename on a FUSE mount makes it to a lookup there:
# (system call, which of its calls, and the report's message and location). Missing once, the run
# looks again and replaces the bulletin, keeping its mode; missing at every look (None where that
# cannot be staged: the call is the one every look begins with), it is reported. The rename's
# "no such file", with the run's own file still there, is another mount's moment too.
VANISHING = [
    ("newfstatat", r'"quotes.bbs"', None, None),
    ("lgetxattr", "", None, ("Path not found", "0010")),
    ("faccessat2", "", None, ("Path not found", "0020")),
    ("openat", r'"quotes.bbs"', None, ("Path not found", "0020")),
    ("openat", r'\.tmp\.', None, ("Path not found", "0050")),
    ("rename", "", None, ("File not found", "0090")),
]


class NamesMissingForAMoment(BoardTestCase):
    """On the real clock, with the bulletin's mode one a new file would not get."""

    def test_looked_at_again_and_reported_only_while_still_missing(self):
        self.write_old()
        calls = trace(self.dir)
        clock = RealClock("UTC")
        for name, pattern, after, reported in VANISHING:
            name = call_name(name)
            when = occurrence(calls, name, pattern, after)
            with self.subTest(call=name, pattern=pattern, missing="once"):
                self.write_old(mode=0o640)
                result = self.run_korvanel(wrap=injected(name, when, "error=ENOENT"),
                                           preexec_fn=lambda: os.umask(0o022))
                self.assertEqual((result.returncode, result.stdout), (0, b""), result.stderr)
                self.assertIn(self.read(), clock.bulletins())
                self.assertEqual(stat.S_IMODE(os.stat(self.path()).st_mode), 0o640)
                self.assertEqual(os.listdir(self.dir), [BULLETIN])
            if reported is None:
                continue
            with self.subTest(call=name, pattern=pattern, missing="always"):
                self.write_old()
                result = self.run_korvanel(wrap=injected(name, f"{when}+", "error=ENOENT"))
                self.assert_refused(result, *reported)


class InjectedErrors(BoardTestCase):
    """On the real clock."""

    def test_each_failing_call_is_reported_and_cleaned_up(self):
        self.write_old()
        calls = trace(self.dir)
        clock = RealClock("UTC")
        for name, pattern, after, fault, message, location, bulletin in INJECTED:
            name = call_name(name)
            with self.subTest(call=name, pattern=pattern, after=after, fault=fault):
                self.write_old()
                when = occurrence(calls, name, pattern, after)
                result = self.run_korvanel(wrap=injected(name, when, fault))
                self.assert_refused(result, message, location,
                                    old=clock.bulletins() if bulletin is TODAYS else bulletin)

    def test_the_bulletin_is_never_opened_for_writing(self):
        # A program watching it sees no write from a run, refused or not: only the rename.
        self.write_old()
        fd = os.open(self.path(), os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX)
        try:
            refused = trace(self.dir)
        finally:
            os.close(fd)
        for calls in (refused, trace(self.dir)):
            opened = [line for name, line in calls if name.startswith("open")
                      and '"quotes.bbs"' in line]
            self.assertTrue(opened)
            for line in opened:
                self.assertNotRegex(line, "O_WRONLY|O_RDWR|O_TRUNC|O_CREAT")

    def test_a_directory_that_cannot_be_flushed_is_no_failure(self):
        self.write_old()
        when = occurrence(trace(self.dir), "fsync", after="^rename")
        clock = RealClock("UTC")
        result = self.run_korvanel(wrap=injected("fsync", when, "error=EINVAL"))
        self.assertEqual((result.returncode, result.stdout), (0, b""))
        self.assertIn(self.read(), clock.bulletins())


if __name__ == "__main__":
    unittest.main()
