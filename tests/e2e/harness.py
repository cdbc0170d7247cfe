"""Runs the real korvanel binary in fresh directories, with the clock set by libfaketime."""

import datetime
import glob
import os
import re
import select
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
OLD_BULLETIN = (b" \r\n An old bulletin, kept byte for byte\r\n"
                b" Somewhere Else BBS (802) 555-0199\r\n")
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
    return b"\r\n%s in module KORVANEL at address 0C5A:%s\r\n" % (message.encode(),
                                                                   location.encode())


def as_nobody(when):
    """Words that run the program as an unprivileged user, with the clock set for it alone:
    libfaketime's shared segment, made by root, is closed to that user."""
    return ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", "env",
            f"LD_PRELOAD={LIBFAKETIME}", f"FAKETIME=@{when}")


def at_instant(instant):
    """The clock set to an absolute instant, whatever the time zone: an offset from now."""
    offset = round(instant.timestamp() - time.time())
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "%+d" % offset}


def environment(when=None, tz="UTC", extra=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")})
    if tz is not None:
        env["TZ"] = tz
    if when is not None:
        env["LD_PRELOAD"] = LIBFAKETIME
        env["FAKETIME"] = "@" + when
    env.update(extra or {})
    return env


def run(cwd, when=None, tz="UTC", wrap=(), args=(), stdin=subprocess.DEVNULL, extra_env=None,
        timeout=TIME_LIMIT, program=KORVANEL, **popen):
    """Runs korvanel once; returns the CompletedProcess with stdout captured."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    env = environment(when, tz, extra_env)
    if "strace" in wrap and "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # the leak checker cannot work under ptrace
    return subprocess.run([*wrap, program, *args], cwd=cwd, stdin=stdin, timeout=timeout,
                          env=env, **popen)


def trace(cwd, wrap_extra=(), **kwargs):
    """The system calls of one run, as (name, strace's line), in the order they were made."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "trace")
        run(cwd, wrap=("strace", "-qq", "-o", out, *wrap_extra), **kwargs)
        with open(out) as f:
            lines = f.read().splitlines()
    calls = []
    for line in lines:
        match = re.match(r"(\w+)\(", line)
        if match:
            calls.append((match.group(1), line))
    return calls


def first_touch(calls):
    """Where the program's own work begins: its first call that names the bulletin. What comes
    before belongs to the loader and the runtime."""
    return next(i for i, (_, line) in enumerate(calls) if '"quotes.bbs' in line)


def occurrence(calls, name, pattern="", after=None):
    """Which call of NAME, counting from 1 as strace's when= does, is the first from the first
    touch of the bulletin on whose line matches PATTERN and that follows the first line
    matching AFTER."""
    start = first_touch(calls)
    if after is not None:
        start = next(i for i, (_, line) in enumerate(calls)
                     if i >= start and re.search(after, line)) + 1
    seen = 0
    for i, (call, line) in enumerate(calls):
        if call != name:
            continue
        seen += 1
        if i >= start and re.search(pattern, line):
            return seen
    raise LookupError(f"no {name} call matching {pattern!r} after {after!r}")


def todays_bulletins(tz):
    """What a run on the real clock writes today: its zone's date, or UTC's where it cannot read
    its zone. Runs whose calls strace counts go without libfaketime, whose own start-up calls vary
    from run to run."""
    dates = set()
    for zone in (tz, "UTC"):
        shown = subprocess.run(["date", "+%F"], env=environment(None, zone), text=True,
                               capture_output=True, check=True).stdout.strip()
        dates.add(datetime.date.fromisoformat(shown))
    return {expected_bulletin(day) for day in dates}


def press_a_key_until_it_ends(proc, terminal):
    """Types a key on TERMINAL and returns PROC's exit status. On a loaded machine the pause
    before the wait may still be running, and discard the key: then it types another."""
    for key in b"bcd":
        os.write(terminal, bytes([key]))
        try:
            return proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
    return proc.wait(timeout=TIME_LIMIT)


def read_terminal(master, shown, wanted, timeout, clean=lambda text: text):
    """Reads from the terminal MASTER onto SHOWN until clean(SHOWN) holds WANTED, the other side
    closes or TIMEOUT seconds pass; returns SHOWN as it then is."""
    deadline = time.monotonic() + timeout
    while wanted not in clean(shown) and time.monotonic() < deadline:
        if select.select([master], [], [], 0.05)[0]:
            try:
                shown += os.read(master, 1024)
            except OSError:
                break
    return shown


def injected(name, when, fault):
    """strace's words for making the WHEN-th call of NAME fail with FAULT (error=... or
    retval=..., or signal=KILL)."""
    return ("strace", "-qq", "-o", "/dev/null", "-e", f"trace={name}", "-e",
            f"inject={name}:{fault}:when={when}")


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
                try:  # a test may have left a directory closed to its owner
                    os.chmod(os.path.join(root, d), 0o755, follow_symlinks=False)
                except OSError:
                    pass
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
