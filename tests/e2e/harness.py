# SPDX-License-Identifier: ISC
"""Runs the real korvanel binary in fresh directories, with the clock set by libfaketime."""

import contextlib
import datetime
import fcntl
import functools
import os
import platform
import re
import select
import shutil
import stat
import struct
import subprocess
import sysconfig
import tempfile
import termios
import time
import unittest

import bulletin_cases

# What the suite's environment names, read at its first use, so that importing this module reads
# no variable and opens no file: the emulated DOS's suite, which runs no Linux program, imports
# it too. Each is an attribute of the module, read where a test names it (harness.COMMAND); a
# test module that imports one by name (from harness import COMMAND) would read it on import:
#   KORVANEL      the program a test starts
#   SIGN_OFF      its sign-off line, without CR LF
#   EMULATOR      what runs another architecture's program here (qemu-user), or nothing for
#                 this machine's own; its words split at spaces. COMMAND is it and KORVANEL.
#   TARGET_CC     the compiler of a library the program loads, its words split so too; this
#                 machine's cc when empty
#   ARCHITECTURE  the program's Debian architecture, from its ELF header's machine field
#   LIBFAKETIME   this machine's own libfaketime, whatever other architectures' copies are
#                 installed: the one for the C library Python itself runs on (an emulated
#                 program's clock is qemu's, which takes it); None where it is missing
#   OWN_MULTIARCH the multiarch name of the C library Python runs on


def _words(variable):
    return tuple(os.environ.get(variable, "").split())


def _read(path, size=-1):
    with open(path, "rb") as f:
        return f.read(size)


def _architecture():
    machine = struct.unpack_from("<H", _read(setting("KORVANEL"), 20), 18)[0]
    return {3: "i386", 40: "armhf", 62: "amd64", 183: "arm64"}.get(machine, "unknown")


def _libfaketime():
    path = f"/usr/lib/{setting('OWN_MULTIARCH')}/faketime/libfaketime.so.1"
    return path if os.path.exists(path) else None


_SETTINGS = {
    "KORVANEL": lambda: os.environ["KORVANEL"],
    "SIGN_OFF": lambda: _read(os.environ["KORVANEL_SIGN_OFF_FILE"]),
    "EMULATOR": lambda: _words("KORVANEL_EMULATOR"),
    "COMMAND": lambda: (*setting("EMULATOR"), setting("KORVANEL")),
    "TARGET_CC": lambda: _words("KORVANEL_TARGET_CC"),
    "ARCHITECTURE": _architecture,
    "LIBFAKETIME": _libfaketime,
    "OWN_MULTIARCH": lambda: (sysconfig.get_config_var("MULTIARCH")
                              or f"{platform.machine()}-linux-gnu"),
}


@functools.cache
def setting(name):
    return _SETTINGS[name]()


def __getattr__(name):
    if name in _SETTINGS:
        return setting(name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


# The calls a test names, where the C library makes another on an architecture. Under qemu-user
# strace sees qemu's own calls, which follow the program's one for one.
CALL_NAMES = {"arm64": {"rename": "renameat"}, "armhf": {"newfstatat": "statx"}}


def call_name(name):
    return CALL_NAMES.get(setting("ARCHITECTURE"), {}).get(name, name)

# The Debian package of each program a test runs, for the failure when it is not there.
PACKAGES = {"strace": "strace", "flock": "util-linux", "setpriv": "util-linux", "mount": "mount",
            "umount": "mount", "date": "coreutils", "prlimit": "util-linux",
            "chattr": "e2fsprogs", "setfacl": "acl", "getfacl": "acl", "unshare": "util-linux",
            "bindfs": "bindfs", "cc": "gcc", "/usr/lib/wine/wine64": "wine64",
            "/usr/lib/wine/wineserver64": "wine64", "dosbox": "dosbox", "mcopy": "mtools",
            "mattrib": "mtools", "mdir": "mtools", "mmd": "mtools", "mkfs.fat": "dosfstools",
            "fsck.fat": "dosfstools"}
BULLETIN = "quotes.bbs"
OLD_BULLETIN = (b" \r\n An old bulletin, kept byte for byte\r\n"
                b" Somewhere Else BBS (802) 555-0199\r\n")
REPORT_FORM = rb"\r\n([A-Za-z/ -]+) in module KORVANEL at address 0C5A:([0-9A-F]{4})\r\n"
TIME_LIMIT = 30  # seconds: no run may hang
DEADLINE = 60  # seconds to wait for a state a test needs to see; running out only fails it


with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CHANGELOG")) as _f:
    VERSION = re.match(r"korvanel \(([0-9.]+)\)", _f.readline()).group(1)
# The command line, one table for every platform's program: the arguments, and what they ask
# (None: nothing, so that the run goes on and ignores them, as it does a board's node number).
USAGE, VERSION_LINE = "usage", "version"
QUESTIONS = {
    ("--help",): USAGE,
    ("-h",): USAGE,
    ("-?",): USAGE,
    ("/?",): USAGE,
    ("/h",): USAGE,
    ("--version",): VERSION_LINE,
    ("-V",): VERSION_LINE,
    ("an", "event's", "words", "--version"): VERSION_LINE,
    ("3",): None,
    ("--help=all", "-version", "-help", "/hh", "-?h", "--", "-", "/"): None,
}
# The same words in another case: Windows and DOS take them, as their own commands do.
OTHER_CASE = {("--HELP",): USAGE, ("-H",): USAGE, ("/H",): USAGE, ("--Version",): VERSION_LINE,
              ("-v",): VERSION_LINE}
QUESTIONS_EITHER_CASE = {**QUESTIONS, **OTHER_CASE}
QUESTIONS = {**QUESTIONS, **{args: None for args in OTHER_CASE}}
# The rows of the table every usage shows, as the manual pages and each zip's README give them.
QUESTION_ROWS = (b"  --help, -h, -?, /?, /h  show the usage, and do nothing else",
                 b"  --version, -V           show the version, and do nothing else")

# korvanel-brand's usage errors: the arguments, and the line that names what was wrong, after the
# tool's name; then a pointer to --help, exit status 2, and nothing read or written. PROGRAM
# stands for a korvanel program.
BRAND_USAGE_ERRORS = {
    (): "NAME and PHONE are needed",
    ("-o",): "-o needs a file name after it",
    ("Board", "(907) 555-0172", "PROGRAM", "--bogus"):
        "--bogus: not an option: a value that looks like one goes after --",
    ("-x", "(907) 555-0172", "PROGRAM"):
        "-x: not an option: a value that looks like one goes after --",
    ("Board", "(907) 555-0172", "PROGRAM", "extra"): "extra: one argument too many",
    ("--show", "PROGRAM", "extra"): "extra: one argument too many",
    ("Board",): "NAME and PHONE are needed",
    ("-o", "PROGRAM", "--"): "NAME and PHONE are needed",
    ("-o", "a", "-o", "b", "Board", "(907) 555-0172"): "-o is given twice: give one OUT",
    ("--show", "-o", "PROGRAM"): "--show takes no -o",
}


def assert_version(test, output, name, line_end):
    """OUTPUT is NAME's answer to --version as GNU programs give it: the name and version, then
    the copyright, the licence and that there is no warranty, every line ended by LINE_END."""
    lines = output.split(line_end)
    test.assertEqual(len(lines), 5, output)
    test.assertEqual(lines[0], f"{name} {VERSION}".encode(), output)
    test.assertEqual(lines[1], b"Copyright the korvanel authors", output)
    test.assertTrue(lines[2].startswith(b"Licence ISC: "), output)
    test.assertTrue(lines[3].startswith(b"There is NO WARRANTY"), output)
    test.assertEqual(lines[4], b"", output)


def assert_answer(test, output, question, line_end):
    """OUTPUT is the whole answer to QUESTION, a screen of at most 79 columns at most, every
    line ended by LINE_END."""
    lines = output.split(line_end)
    test.assertEqual(lines[-1], b"", output)  # ends with a line end
    test.assertFalse([line for line in lines if b"\r" in line or b"\n" in line], output)
    test.assertFalse([line for line in lines if len(line) > 79], output)
    if question == VERSION_LINE:
        assert_version(test, output, "korvanel", line_end)
    else:
        test.assertLessEqual(len(lines), 24, output)
        test.assertTrue(output.startswith(f"korvanel {VERSION}: ".encode()), output)
        test.assertIn(b"usage: korvanel", output.lower())
        for row in QUESTION_ROWS:
            test.assertIn(row, lines)


def expected_bulletin(day):
    """The bulletin for a date, reckoned apart from the program."""
    return bulletin_cases.bulletin(day.year, day.month, day.day, setting("SIGN_OFF"))


def report(message, location):
    return b"\r\n%s in module KORVANEL at address 0C5A:%s\r\n" % (message.encode(),
                                                                   location.encode())


def tool(name):
    """NAME, once it is known to be there; a missing one fails the test, naming its package."""
    if shutil.which(name) is None:
        raise AssertionError(f"{name} is missing: install the Debian package "
                             f"{PACKAGES.get(name, 'that holds it')}")
    return name


def libfaketime():
    if setting("LIBFAKETIME") is None:
        raise AssertionError("libfaketime is missing: install the Debian package faketime")
    return setting("LIBFAKETIME")


def as_user(when, uid=65534, groups=(), then=()):
    """Words that run the program (after the words THEN) as an unprivileged user, with the clock
    set for it alone: libfaketime's shared segment, made by root, is closed to that user. The
    user's own group is its uid; GROUPS are the others it belongs to."""
    belongs = ("--groups=" + ",".join(map(str, groups))) if groups else "--clear-groups"
    return (tool("setpriv"), f"--reuid={uid}", f"--regid={uid}", belongs, "--", *then, "env",
            f"LD_PRELOAD={libfaketime()}", f"FAKETIME=@{when}")


def as_nobody(when):
    return as_user(when)


def at_instant(instant):
    """The clock set to an absolute instant, whatever the time zone: an offset from now."""
    offset = round(instant.timestamp() - time.time())
    return {"LD_PRELOAD": libfaketime(), "FAKETIME": "%+d" % offset}


def environment(when=None, tz="UTC", extra=None, traced=False):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")})
    if traced and "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # the leak checker cannot work under ptrace
    if tz is not None:
        env["TZ"] = tz
    if when is not None:
        env["LD_PRELOAD"] = libfaketime()
        env["FAKETIME"] = "@" + when
    env.update(extra or {})
    return env


def run(cwd, when=None, tz="UTC", wrap=(), args=(), stdin=subprocess.DEVNULL, extra_env=None,
        timeout=TIME_LIMIT, program=None, preload=None, **popen):
    """Runs korvanel once (under EMULATOR, if any), with the library PRELOAD loaded into it;
    returns the CompletedProcess with stdout captured."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    emulator = setting("EMULATOR")
    if preload and emulator:  # qemu-user's -E: for the emulated program alone
        emulator = (*emulator, "-E", f"LD_PRELOAD={preload}")
    elif preload:
        extra_env = {**(extra_env or {}), "LD_PRELOAD": preload}
    env = environment(when, tz, extra_env, traced="strace" in wrap)
    if wrap:
        wrap = (tool(wrap[0]), *wrap[1:])
    program = program or setting("KORVANEL")
    return subprocess.run([*wrap, *emulator, program, *args], cwd=cwd, stdin=stdin,
                          timeout=timeout, env=env, **popen)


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


class RealClock:
    """What runs on the real clock may write, in zone TZ: the bulletin of its date, or of UTC's
    where a run cannot read its zone, on the day the test began or on the day it asks, should
    midnight have passed in between. Runs whose calls strace counts go without libfaketime,
    whose own start-up calls vary from run to run."""

    def __init__(self, tz):
        self.tz = tz
        self.first_days = self._days()

    def _days(self):
        days = set()
        for zone in (self.tz, "UTC"):
            shown = subprocess.run([tool("date"), "+%F"], env=environment(None, zone), text=True,
                                   capture_output=True, check=True).stdout.strip()
            days.add(datetime.date.fromisoformat(shown))
        return days

    def bulletins(self):
        return {expected_bulletin(day) for day in self.first_days | self._days()}


def windows_name(path):
    """PATH as Windows programs under Wine name it: on drive Z:, the Linux root."""
    return "Z:" + path.replace("/", "\\")


def folder_named_at_length(base, length):
    """A new folder under BASE whose Windows name is LENGTH characters, in parts of at most 200
    (a Linux name holds 255)."""
    path = base
    while (left := length - len(windows_name(path))) > 0:
        part = min(200, left - 1)
        part -= left - part - 1 == 1  # never a last part of nothing
        path = os.path.join(path, "d" * part)
    os.makedirs(path)
    return path


def wait_until(condition, what, timeout=DEADLINE):
    """Polls CONDITION until it holds. Past the deadline the test fails, naming WHAT it awaited:
    only the state itself lets a test go on."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not seen within {timeout} s: {what}")
        time.sleep(0.01)


# The read system call's number, by the multiarch name of the C library Python runs on: a
# 32-bit system on a 64-bit ARM kernel makes the 32-bit calls. Under qemu-user the process
# that reads is qemu, which is this machine's.
READ_CALL = {"x86_64-linux-gnu": 0, "aarch64-linux-gnu": 63, "arm-linux-gnueabihf": 3}


def reading_a_key(pid):
    """Whether process PID is blocked reading from its standard input."""
    own = setting("OWN_MULTIARCH")
    if own not in READ_CALL:
        raise AssertionError(f"the read call's number on {own} is not known here")
    try:
        with open(f"/proc/{pid}/syscall") as f:
            fields = f.read().split()
    except OSError:  # gone
        return False
    return fields[:2] == [str(READ_CALL[own]), "0x0"]


def pending_input(terminal):
    """How many bytes typed on a terminal wait to be read, through any of its descriptors."""
    return struct.unpack("i", fcntl.ioctl(terminal, termios.FIONREAD, bytes(4)))[0]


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


def injected(name, when, fault, log="/dev/null"):
    """strace's words for making the WHEN-th call of NAME fail with FAULT (error=... or
    retval=..., or signal=KILL), writing the calls it saw to LOG."""
    return ("strace", "-qq", "-o", log, "-e", f"trace={name}", "-e",
            f"inject={name}:{fault}:when={when}")


class BoardTestCase(unittest.TestCase):
    """Each test gets a fresh board directory of its own."""

    def setUp(self):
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
        # A new file, so that one left read-only before is no obstacle to a user without root.
        with contextlib.suppress(FileNotFoundError):
            os.unlink(self.path())
        with open(self.path(), "wb") as f:
            f.write(content)
        os.chmod(self.path(), mode)

    def read(self, name=BULLETIN):
        path = self.path(name)
        try:
            with open(path, "rb") as f:
                return f.read()
        except PermissionError:  # closed even to its owner, for a user without root
            mode = stat.S_IMODE(os.stat(path).st_mode)
            os.chmod(path, mode | stat.S_IRUSR)
            try:
                with open(path, "rb") as f:
                    return f.read()
            finally:
                os.chmod(path, mode)

    def run_korvanel(self, **kwargs):
        return run(self.dir, **kwargs)

    def run_as_nobody(self, when, **kwargs):
        return self.run_as_user(as_nobody(when), **kwargs)

    def run_as_user(self, words, **kwargs):
        """Runs the program as an unprivileged user (as_user's WORDS). It runs a copy, in a
        directory that user can reach: the build may lie where only its owner can (a clone in a
        home directory)."""
        stage = tempfile.mkdtemp(prefix="korvanel-bin-")
        self.addCleanup(shutil.rmtree, stage, ignore_errors=True)
        os.chmod(stage, 0o755)
        copy = shutil.copy(setting("KORVANEL"), stage)
        os.chmod(copy, 0o755)
        return run(self.dir, wrap=words, program=copy, **kwargs)

    def assert_succeeded(self, result, day):
        self.assertEqual((result.returncode, result.stdout), (0, b""), result.stderr)
        self.assertEqual(self.read(), expected_bulletin(day))
        self.assertEqual(os.listdir(self.dir), [BULLETIN])

    def assert_questions_answered(self, run_with, day, line_end, questions=QUESTIONS):
        """The table QUESTIONS, each with no bulletin and with an old one, through RUN_WITH (the
        arguments: the CompletedProcess): a question is answered in lines ended by
        LINE_END and nothing else is done, an empty board stays empty and an old bulletin is
        left to the byte; any other argument is ignored, and the run replaces the bulletin."""
        for args, question in questions.items():
            for old in (None, OLD_BULLETIN):
                with self.subTest(args=args, old=old is not None):
                    if old:
                        self.write_old(old)
                    elif os.path.exists(self.path()):
                        os.unlink(self.path())
                    before = os.stat(self.path()) if old else None
                    result = run_with(args)
                    if question is None:
                        self.assert_succeeded(result, day)
                        continue
                    self.assertEqual((result.returncode, result.stderr), (0, b""), result)
                    assert_answer(self, result.stdout, question, line_end)
                    self.assertEqual(os.listdir(self.dir), [BULLETIN] if old else [])
                    if old:
                        self.assertEqual(self.read(), old)
                        after = os.stat(self.path())
                        self.assertEqual((after.st_ino, after.st_mtime_ns),
                                         (before.st_ino, before.st_mtime_ns))

    def assert_refused(self, result, message, location, old=OLD_BULLETIN, names=(BULLETIN,)):
        """Exit 1 with one report line; the old bulletin (or one of a set) and the directory as
        they were."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, report(message, location))
        if isinstance(old, set):
            self.assertIn(self.read(), old)
        elif old is not None:
            self.assertEqual(self.read(), old)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))
