"""Runs the real korvanel binary in fresh directories, with the clock set by libfaketime."""

import datetime
import glob
import os
import shutil
import subprocess
import tempfile
import time
import unittest

KORVANEL = os.environ["KORVANEL"]
with open(os.environ["KORVANEL_SIGN_OFF_FILE"], "rb") as _f:
    SIGN_OFF = _f.read()

LIBFAKETIME = (glob.glob("/usr/lib/*/faketime/libfaketime.so.1") or [None])[0]
BULLETIN = "quotes.bbs"
OLD_BULLETIN = b" \r\n An old bulletin, kept byte for byte\r\n Somewhere Else BBS (802) 555-0199\r\n"
REPORT_FORM = rb"\r\n([A-Za-z/ -]+) in module KORVANEL at address 0C5A:([0-9A-F]{4})\r\n"
TIME_LIMIT = 30  # seconds: no run may hang


def is_leap(year):
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def expected_bulletin(day):
    """The bulletin for a date, reckoned here independently of the program."""
    christmas = datetime.date(day.year, 12, 25)
    if day < christmas:
        line = b" Only %d Shopping days left till Christmas!" % (christmas - day).days
    else:
        # Python's dates end with 9999; next year's Christmas is a year of 365 or 366 days on.
        next_christmas = christmas.toordinal() + (366 if is_leap(day.year + 1) else 365)
        line = b" You have %d days till Christmas, NEXT YEAR!!" % (next_christmas - day.toordinal())
    return b" \r\n" + line + b"\r\n" + SIGN_OFF + b"\r\n"


def report(message, location):
    return b"\r\n%s in module KORVANEL at address 0C5A:%s\r\n" % (message.encode(), location.encode())


def at_instant(instant):
    """The clock set to an absolute instant, whatever the time zone: an offset from now."""
    offset = round(instant.timestamp() - time.time())
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "%+d" % offset}


def environment(when=None, tz="UTC", extra=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    if tz is not None:
        env["TZ"] = tz
    if when is not None:
        env["LD_PRELOAD"] = LIBFAKETIME
        env["FAKETIME"] = "@" + when
    env.update(extra or {})
    return env


def run(cwd, when=None, tz="UTC", wrap=(), args=(), stdin=subprocess.DEVNULL, extra_env=None,
        timeout=TIME_LIMIT, **popen):
    """Runs korvanel once; returns the CompletedProcess with stdout captured."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([*wrap, KORVANEL, *args], cwd=cwd, stdin=stdin, timeout=timeout,
                          env=environment(when, tz, extra_env), **popen)


class BoardTestCase(unittest.TestCase):
    """Each test gets a fresh board directory of its own."""

    def setUp(self):
        if LIBFAKETIME is None:
            self.skipTest("libfaketime is not installed")
        self.dir = tempfile.mkdtemp(prefix="korvanel-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(self._remove_dir)

    def _remove_dir(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755, follow_symlinks=False)
        os.chmod(self.dir, 0o755)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name=BULLETIN):
        return os.path.join(self.dir, name)

    def write_old(self, content=OLD_BULLETIN, mode=0o644):
        with open(self.path(), "wb") as f:
            f.write(content)
        os.chmod(self.path(), mode)

    def read(self, name=BULLETIN):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_korvanel(self, **kwargs):
        return run(self.dir, **kwargs)

    def assert_succeeded(self, result, day):
        self.assertEqual((result.returncode, result.stdout), (0, b""), result.stderr)
        self.assertEqual(self.read(), expected_bulletin(day))
        self.assertEqual(os.listdir(self.dir), [BULLETIN])

    def assert_refused(self, result, message, location, old=OLD_BULLETIN, names=(BULLETIN,)):
        """Exit 1 with one report line; the old bulletin and the directory as they were."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, report(message, location))
        if old is not None:
            self.assertEqual(self.read(), old)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))
