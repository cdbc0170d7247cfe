# SPDX-License-Identifier: ISC
"""korvanel-brand on each platform's program: the branded program, run on its own platform
(natively, under Wine, under DOSBox), signs off with the new values and is otherwise the same;
and every refusal leaves the program exactly as it was."""

import contextlib
import ctypes
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

import dosbox
import wine_session
from bulletin_cases import bulletin, sign_off_line
import harness
from harness import (BRAND_USAGE_ERRORS, OLD_BULLETIN, QUESTION_ROWS, assert_version,
                     environment, folder_named_at_length, libfaketime, report, run, tool,
                     wait_until,
                     windows_name)

WINE = wine_session.WINE
WHEN = "2026-12-23 12:00:00"
TODAY = (2026, 12, 23)
RECORD_SIZE = 83
# At the record's capacity, with what a C string literal or a shell would trip on.
NAME = 'Jack\'s "Hat" \\ Rack -=' + "x" * 37
PHONE = "(907) 555-0172"


def brand(*args, wine=False):
    """korvanel-brand with ARGS: the host's, or korvanel-brand.exe under Wine."""
    if not wine:
        return subprocess.run([BRAND, *args], capture_output=True, timeout=120,
                              stdin=subprocess.DEVNULL)
    return wine_session.checked(subprocess.run(
        [tool(WINE), BRAND_EXE, *args], capture_output=True, timeout=120,
        env={**os.environ, **wine_session.errors_kept()}, stdin=subprocess.DEVNULL))


def bulletin_linux(program, scratch):
    board = tempfile.mkdtemp(dir=scratch)
    result = run(board, when=WHEN, program=program)
    assert result.returncode == 0, result
    with open(os.path.join(board, "quotes.bbs"), "rb") as f:
        return f.read()


def bulletin_windows(program, scratch):
    board = tempfile.mkdtemp(dir=scratch)
    result = wine_session.checked(run(board, when=WHEN, wrap=(WINE,), program=program,
                                      extra_env=wine_session.errors_kept(), timeout=120))
    assert result.returncode == 0, result
    with open(os.path.join(board, "quotes.bbs"), "rb") as f:
        return f.read()


def dos_machine(programs):
    """A DOSBox machine whose drive C: holds PROGRAMS ({name there: the file here}) besides what
    every machine has; the caller removes it."""
    machine = dosbox.Machine()
    for name, path in programs.items():
        shutil.copy(path, os.path.join(machine.c, name))
    return machine


def bulletin_dos(program, scratch):
    machine = dos_machine({"KORVANEL.COM": program})
    try:
        status, out = machine.run(WHEN)
        assert (status, out) == (["0"], b""), (status, out)
        return machine.state()["QUOTES.BBS"][1]
    finally:
        machine.remove()




def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for_rename(tracer, target, before):
    """Until the file TARGET is there and no longer the one whose inode was BEFORE: the tool that
    strace TRACER runs has moved its new file in."""
    while tracer.poll() is None:
        with contextlib.suppress(FileNotFoundError):
            if os.stat(target).st_ino != before:
                return
        time.sleep(0.01)
    raise AssertionError(f"strace ended ({tracer.returncode}) before the rename")


def end_session(tracer):
    """Strace TRACER and the tool it runs ended, whatever a test left them doing."""
    with contextlib.suppress(ProcessLookupError):
        os.killpg(tracer.pid, signal.SIGKILL)
    tracer.wait()


def continue_until_done(tracer, limit=60):
    """Continues the session of strace TRACER, stopped or about to be, until it ends; its status.
    A continue sent before strace's stop arrives is lost, so it is sent again."""
    deadline = time.monotonic() + limit
    while tracer.poll() is None and time.monotonic() < deadline:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(tracer.pid, signal.SIGCONT)
        time.sleep(0.01)
    return tracer.wait(timeout=1)


def longest_windows_name():
    """The longest Windows name of a file that Wine can replace here: Wine opens Z:\\NAME as
    the prefix's dosdevices/z:/NAME, which with a temporary file's suffix must fit in Linux's
    4,095 bytes."""
    drive = os.path.join(os.path.realpath(os.environ["WINEPREFIX"]), "dosdevices", "z:")
    return 4095 - len(drive) - len(".tmp.XXXXXX") + len("Z:")


def setUpModule():
    # The suite's settings, read when its tests run: importing the module reads none.
    global BRAND, KORVANEL, EXE, BRAND_EXE, DOS_DIR, WINE_ENV, BUILT_NAME, BUILT_PHONE, PLATFORMS
    BRAND = os.environ["KORVANEL_BRAND"]
    KORVANEL = os.environ["KORVANEL"]
    EXE = os.environ.get("KORVANEL_EXE")
    BRAND_EXE = os.environ.get("KORVANEL_BRAND_EXE")
    DOS_DIR = os.environ.get("KORVANEL_DOS_DIR")
    WINE_ENV = wine_session.environment()
    BUILT_NAME, BUILT_PHONE = harness.SIGN_OFF[1:].decode("ascii").rsplit(" BBS ", 1)
    PLATFORMS = {  # name: (the program, how it runs)
        "Linux": (KORVANEL, bulletin_linux),
        "Windows": (EXE, bulletin_windows),
        "DOS": (DOS_DIR and os.path.join(DOS_DIR, "KORVANEL.COM"), bulletin_dos),
    }
    if BRAND_EXE or EXE:
        wine_session.start()  # a traced run then traces the tool alone


class BrandTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvanel-brand-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def copy(self, program, name="korvanel"):
        return shutil.copy(program, os.path.join(self.dir, name))

    def kvbrand_machine(self):
        """A DOSBox machine with KVBRAND.COM on its C: drive; the test is skipped without a DOS
        build."""
        if DOS_DIR is None:
            self.skipTest("no DOS build in this suite")
        machine = dos_machine({"KVBRAND.COM": os.path.join(DOS_DIR, "KVBRAND.COM")})
        self.addCleanup(machine.remove)
        return machine


class Branding(BrandTestCase):
    def test_each_platforms_program_signs_off_with_the_new_values(self):
        # Each platform's program, branded by the host's tool, and by the Windows tool too.
        cases = [(name, False) for name in PLATFORMS] + [("Windows", True), ("DOS", True)]
        for platform, under_wine in cases:
            program, bulletin_of = PLATFORMS[platform]
            with self.subTest(platform=platform, brander="Windows" if under_wine else "Linux"):
                if program is None or (under_wine and BRAND_EXE is None):
                    self.skipTest(f"no {platform} build in this suite")
                branded = os.path.join(self.dir, f"{platform}-{under_wine}")
                result = brand("-o", branded, NAME, PHONE, program, wine=under_wine)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                shown = brand("--show", branded, wine=under_wine).stdout.replace(b"\r\n", b"\n")
                self.assertEqual(shown, f"{NAME} BBS {PHONE}\n".encode())

                # Only the record's bytes differ: the rest, a Windows program's version resource
                # and manifest with it, is the build's to the byte.
                before, after = read(program), read(branded)
                changed = [i for i in range(len(before)) if before[i] != after[i]]
                self.assertEqual(len(after), len(before))
                self.assertLess(changed[-1] - changed[0], RECORD_SIZE)

                self.assertEqual(bulletin_of(program, self.dir), bulletin(*TODAY, harness.SIGN_OFF))
                self.assertEqual(bulletin_of(branded, self.dir),
                                 bulletin(*TODAY, sign_off_line(NAME, PHONE)))

    def test_branding_with_the_build_settings_gives_the_built_program(self):
        # The tool writes the record exactly as the build does.
        for platform, (program, _) in PLATFORMS.items():
            with self.subTest(platform=platform):
                if program is None:
                    self.skipTest(f"no {platform} build in this suite")
                again = os.path.join(self.dir, platform)
                result = brand("-o", again, BUILT_NAME, BUILT_PHONE, program)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(again), read(program))

    def test_a_branded_program_is_the_program_built_with_those_settings(self):
        # This build's settings, but for the board's, in a build of its own.
        cache = os.path.join(os.environ["KORVANEL_BUILD_DIR"], "CMakeCache.txt")
        with open(cache) as f:
            cached = dict(line.rstrip("\n").split("=", 1) for line in f
                          if re.match(r"[A-Z_]+:[A-Z]+=", line))
        names = ("CMAKE_BUILD_TYPE", "CMAKE_CXX_COMPILER", "KORVANEL_SANITIZE",
                 "KORVANEL_DEBIAN_HARDENING")
        settings = [f"-D{key.split(':')[0]}={value}" for key, value in cached.items()
                    if key.split(":")[0] in names]
        built = os.path.join(self.dir, "build")
        subprocess.run(["cmake", "-S", cached["CMAKE_HOME_DIRECTORY:INTERNAL"], "-B", built,
                        "-DBUILD_TESTING=OFF", f"-DKORVANEL_BOARD_NAME={NAME}",
                        f"-DKORVANEL_BOARD_PHONE={PHONE}", *settings],
                       check=True, capture_output=True)
        subprocess.run(["cmake", "--build", built, "--target", "korvanel", "-j", "4"], check=True,
                       capture_output=True)
        branded = os.path.join(self.dir, "branded")
        self.assertEqual(brand("-o", branded, NAME, PHONE, KORVANEL).returncode, 0)
        # The same bulletin; not the same bytes, since the build's folder and the build ID that
        # hashes it are in the unstripped program.
        self.assertEqual(bulletin_linux(branded, self.dir),
                         bulletin_linux(os.path.join(built, "korvanel"), self.dir))

    def test_in_place_keeps_the_mode_and_leaves_nothing_beside(self):
        program = self.copy(KORVANEL)
        os.chmod(program, 0o750)
        result = brand(NAME, PHONE, program)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(os.stat(program).st_mode & 0o7777, 0o750)
        self.assertEqual(os.listdir(self.dir), ["korvanel"])
        self.assertEqual(brand("--show", program).stdout, f"{NAME} BBS {PHONE}\n".encode())

    def test_a_program_starts_while_its_brand_flushes_it(self):
        # The tool held at its flush under the new name (its second fsync, where strace stops
        # it), the program just moved in: a handle that may still write it would make its start
        # "Text file busy".
        for out in (False, True):
            with self.subTest(out=out):
                program = self.copy(KORVANEL)
                target = os.path.join(self.dir, "branded") if out else program
                args = ["-o", target, program] if out else [program]
                before = os.stat(program).st_ino
                tracer = subprocess.Popen(
                    [tool("strace"), "-qq", "-o", "/dev/null", "--seccomp-bpf", "-e",
                     "trace=fsync", "-e", "inject=fsync:signal=SIGSTOP:when=2", BRAND, NAME,
                     PHONE, *args], stdin=subprocess.DEVNULL, start_new_session=True,
                    env={**os.environ, **environment(traced=True)})
                self.addCleanup(end_session, tracer)
                try:
                    wait_for_rename(tracer, target, before)
                    started = run(self.dir, args=("--version",), program=target)
                except OSError as error:  # ETXTBSY
                    self.fail(f"the branded program cannot start: {error}")
                finally:
                    self.assertEqual(continue_until_done(tracer), 0)
                self.assertEqual(started.returncode, 0)
                self.assertEqual(brand("--show", target).stdout,
                                 f"{NAME} BBS {PHONE}\n".encode())
                for name in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, name))

    def test_default_program_is_the_one_beside_the_tool(self):
        tool_copy = self.copy(BRAND, "korvanel-brand")
        self.copy(KORVANEL)
        result = subprocess.run([tool_copy, "--show"], capture_output=True, timeout=30)
        self.assertEqual(result.stdout, harness.SIGN_OFF[1:] + b"\n")

    def test_windows_tool_brands_the_program_beside_it_in_place(self):
        # As the README has it in C:\\korvanel: no PROGRAM, and nothing left beside it.
        if BRAND_EXE is None:
            self.skipTest("no Windows build in this suite")
        tool_copy = self.copy(BRAND_EXE, "korvanel-brand.exe")
        program = self.copy(EXE, "korvanel.exe")
        result = wine_session.checked(subprocess.run(
            [tool(WINE), tool_copy, NAME, PHONE], capture_output=True, timeout=120,
            env={**os.environ, **wine_session.errors_kept()}, cwd=self.dir,
            stdin=subprocess.DEVNULL))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(sorted(os.listdir(self.dir)), ["korvanel-brand.exe", "korvanel.exe"])
        self.assertEqual(brand("--show", program).stdout, f"{NAME} BBS {PHONE}\n".encode())

    def test_windows_tool_brands_a_program_on_a_path_of_any_length(self):
        # Past MAX_PATH; past the buffer of Wine's GetLongPathNameW, which it overran; the
        # longest Linux can hold for Wine: in place by the plain and the \\?\ name, and -o
        # to a new and to an existing file as long. One character longer still, Linux cannot
        # hold the temporary file: a plain refusal, the program as it was.
        if BRAND_EXE is None:
            self.skipTest("no Windows build in this suite")
        longest = longest_windows_name()
        for length in (264, 1100, longest):
            with self.subTest(length=length):
                folder = folder_named_at_length(self.dir, length - len("\\korvanel.exe"))
                program = shutil.copy(EXE, os.path.join(folder, "korvanel.exe"))
                name = windows_name(program)
                self.assertEqual(len(name), length)
                out = os.path.join(folder, "korvanel.ex")  # no longer than the program's name
                both = ["korvanel.ex", "korvanel.exe"]
                rows = (  # the arguments before NAME and after PHONE, the file branded, the
                    # folder after
                    ("in place", (), name, program, ["korvanel.exe"]),
                    ("in place, \\\\?\\", (), "\\\\?\\" + name, program, ["korvanel.exe"]),
                    ("-o, a new file", ("-o", windows_name(out)), name, out, both),
                    ("-o, over that file", ("-o", windows_name(out)), name, out, both),
                )
                for number, (how, options, given, branded, names) in enumerate(rows):
                    phone = f"(907) 555-017{number}"
                    with self.subTest(how):
                        result = brand(*options, NAME, phone, given, wine=True)
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        self.assertEqual(brand("--show", branded).stdout,
                                         f"{NAME} BBS {phone}\n".encode())
                        self.assertEqual(sorted(os.listdir(folder)), names)
        with self.subTest(length=longest + 1):
            folder = folder_named_at_length(self.dir, longest + 1 - len("\\korvanel.exe"))
            program = shutil.copy(EXE, os.path.join(folder, "korvanel.exe"))
            result = brand(NAME, PHONE, windows_name(program), wine=True)
            self.assertEqual(result.returncode, 1)
            # (Wine may say more of it on a line of its own.)
            self.assertRegex(result.stderr, rb"(?m)^korvanel-brand: Z:.*korvanel\.exe: cannot ")
            self.assertEqual(os.listdir(folder), ["korvanel.exe"])
            self.assertEqual(read(program), read(EXE))

    def test_windows_tool_in_a_deep_folder_brands_the_program_beside_it(self):
        if BRAND_EXE is None:
            self.skipTest("no Windows build in this suite")
        folder = folder_named_at_length(self.dir, 1100)
        tool_copy = shutil.copy(BRAND_EXE, os.path.join(folder, "korvanel-brand.exe"))
        program = shutil.copy(EXE, os.path.join(folder, "korvanel.exe"))
        result = wine_session.checked(subprocess.run(
            [tool(WINE), tool_copy, NAME, PHONE], capture_output=True, timeout=120,
            env={**os.environ, **wine_session.errors_kept()}, stdin=subprocess.DEVNULL))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(sorted(os.listdir(folder)), ["korvanel-brand.exe", "korvanel.exe"])
        self.assertEqual(brand("--show", program).stdout, f"{NAME} BBS {PHONE}\n".encode())

    def test_windows_tool_keeps_every_promise_of_the_linux_one(self):
        # A name outside ASCII refused as such, not folded through the code page; a program it
        # may not replace refused; killed or ended at the new file's flush, nothing left.
        if BRAND_EXE is None:
            self.skipTest("no Windows build in this suite")
        program = self.copy(EXE, "korvanel.exe")
        for name in ("\u03a9MEGA", "\u6771\u4eac"):
            with self.subTest(name=name):
                result = brand(name, PHONE, program, wine=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"not printable ASCII", result.stderr)
        with self.subTest("a symbolic link, which Wine follows unasked"):
            link = os.path.join(self.dir, "link.exe")
            os.symlink("korvanel.exe", link)
            result = brand(NAME, PHONE, link, wine=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"is a symbolic link", result.stderr)
            self.assertEqual(os.readlink(link), "korvanel.exe")
            os.unlink(link)
        for flag, reason in (("+r", b"is read-only"), ("+h", b"is a hidden or system file")):
            with self.subTest(attribute=flag):
                attrib = [tool(WINE), "cmd", "/c", "attrib"]
                marked = wine_session.checked(subprocess.run(
                    [*attrib, flag, "korvanel.exe"], cwd=self.dir, capture_output=True,
                    env={**os.environ, **wine_session.errors_kept()}, timeout=60),
                    says_why=False)
                self.assertEqual(marked.returncode, 0, marked)  # with what Wine said
                result = brand(NAME, PHONE, program, wine=True)
                # A fresh copy for the next row: Wine's attrib, asked to clear the attribute,
                # has once failed on a loaded machine.
                os.chmod(program, 0o644)
                os.unlink(program)
                program = self.copy(EXE, "korvanel.exe")
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
        for signal_name in ("KILL", "TERM"):
            with self.subTest(signal=signal_name):
                result = subprocess.run(
                    [tool("strace"), "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                     f"inject=fsync:signal={signal_name}:when=1", WINE, BRAND_EXE, NAME, PHONE,
                     program], capture_output=True, timeout=120, env={**os.environ, **WINE_ENV},
                    stdin=subprocess.DEVNULL)
                self.assertNotEqual(result.returncode, 0)
                # Wine lets either signal end the process unseen by it, as a kill does: the
                # temporary file, marked delete-on-close, goes when Wine's server closes the
                # ended process's handles, which it may do after the process has been reaped.
                wait_until(lambda: os.listdir(self.dir) == ["korvanel.exe"],
                           "Wine's server removing the ended tool's temporary file")
                self.assertEqual(read(program), read(EXE))

    def test_an_empty_file_name_is_refused(self):
        for args in (["-o", "", NAME, PHONE, KORVANEL], [NAME, PHONE, ""]):
            with self.subTest(args=args):
                result = brand(*args)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, b"korvanel-brand: a file's name is empty\n"))


class Questions(BrandTestCase):
    # The words of the table, anywhere before "--": the answer on standard output, exit 0, and
    # no program read or written; after "--" they are values like any other. Windows and DOS
    # take them in either case.
    CASES = {("--help",): "usage", ("-h",): "usage", ("-?",): "usage", ("/?",): "usage",
             ("/h",): "usage", ("--version",): "version", ("-V",): "version",
             ("Board", "--version"): "version", ("-o", "out", "--help"): "usage",
             # Answered whatever else is wrong before "--".
             ("--bogus", "--help"): "usage", ("a", "b", "c", "d", "--help"): "usage",
             ("-o", "x", "-o", "y", "--version"): "version", ("-o", "--help"): "usage"}
    EITHER_CASE = {**CASES, ("/H",): "usage", ("--HELP",): "usage", ("-v",): "version"}

    def assert_answer(self, output, question, tool_name, line_end):
        if question == "version":
            assert_version(self, output, tool_name, line_end)
            return
        lines = output.split(line_end)
        self.assertTrue(output.startswith(f"Usage: {tool_name} ".encode()), output)
        self.assertEqual(lines[-1], b"", output)
        self.assertFalse([line for line in lines if len(line) > 79 or b"\n" in line], output)
        self.assertLessEqual(len(lines), 24, output)
        for row in QUESTION_ROWS:
            self.assertIn(row, lines)

    def test_on_linux_and_windows(self):
        for under_wine, line_end in ((False, b"\n"), (True, b"\r\n")):
            if under_wine and BRAND_EXE is None:
                continue
            for args, question in (self.EITHER_CASE if under_wine else self.CASES).items():
                with self.subTest(args=args, windows=under_wine):
                    result = brand(*args, wine=under_wine)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assert_answer(result.stdout, question, "korvanel-brand", line_end)
                    self.assertEqual(os.listdir(self.dir), [])
        missing = os.path.join(self.dir, "none")
        after_dashes = brand("--", "--version", PHONE, missing)
        self.assertEqual((after_dashes.returncode, after_dashes.stdout), (1, b""))
        self.assertTrue(after_dashes.stderr.startswith(f"korvanel-brand: {missing}: ".encode()))
        # On Linux a word in another case is no question: here no option either.
        other_case = brand("-H", PHONE, missing)
        self.assertEqual((other_case.returncode, other_case.stdout), (2, b""))
        self.assertTrue(other_case.stderr.startswith(b"korvanel-brand: -H: not an option"))

    def test_on_dos(self):
        machine = self.kvbrand_machine()
        machine.put("KORVANEL.COM", read(PLATFORMS["DOS"][0]))
        before = machine.state()
        cases = list(self.EITHER_CASE.items())
        status, _ = machine.run(WHEN, commands=[
            f"c:\\kvbrand.com {' '.join(args)} > c:\\answer{n}.txt"
            for n, (args, _) in enumerate(cases)])
        self.assertEqual(status, ["0"] * len(cases))
        for n, (args, question) in enumerate(cases):
            with self.subTest(args=args):
                output = machine.read_c(f"ANSWER{n}.TXT", binary=True)
                self.assert_answer(output, question, "KVBRAND", b"\r\n")
        self.assertEqual(machine.state(), before)

    def test_the_programs_give_the_same_notice(self):
        tool_lines = brand("--version").stdout.split(b"\n")
        program_lines = run(self.dir, args=("--version",)).stdout.split(b"\n")
        self.assertEqual(tool_lines[1:], program_lines[1:])


class UsageErrors(BrandTestCase):
    # One line naming what was wrong and the fix, a pointer to --help, exit status 2; nothing
    # on standard output, and no program read or written.
    def test_on_linux_and_windows(self):
        for under_wine, line_end in ((False, b"\n"), (True, b"\r\n")):
            if under_wine and BRAND_EXE is None:
                continue
            program = self.copy(EXE if under_wine else KORVANEL)
            before = os.stat(program)
            for args, line in BRAND_USAGE_ERRORS.items():
                with self.subTest(args=args, windows=under_wine):
                    result = brand(*[program if a == "PROGRAM" else a for a in args],
                                   wine=under_wine)
                    said = line.replace("PROGRAM", program)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (2, b"", f"korvanel-brand: {said}".encode() + line_end +
                                      b"Try 'korvanel-brand --help' for more." + line_end))
                    self.assertEqual(os.listdir(self.dir), [os.path.basename(program)])
                    after = os.stat(program)
                    self.assertEqual((after.st_mtime_ns, after.st_size),
                                     (before.st_mtime_ns, before.st_size))
            os.unlink(program)

    def test_a_name_may_start_with_a_dash(self):
        # A dash and no letter is a value anywhere; a dash and a letter, or two, are one after
        # "--".
        program = self.copy(KORVANEL)
        for args, name in ((["-=Dark Side=-", PHONE, program], "-=Dark Side=-"),
                           (["--", "--Dark Side--", PHONE, program], "--Dark Side--"),
                           (["--", "-Dark Side-", PHONE, program], "-Dark Side-")):
            with self.subTest(args=args):
                self.assertEqual(brand(*args).returncode, 0)
                self.assertEqual(brand("--show", program).stdout,
                                 f"{name} BBS {PHONE}\n".encode())

    def test_on_dos(self):
        # ERRORLEVEL 2 and the disk as it was; the emulated DOS reads what went to standard
        # error, which DOSBox's shell cannot redirect.
        machine = self.kvbrand_machine()
        machine.put("KORVANEL.COM", read(PLATFORMS["DOS"][0]))
        before = machine.state()
        quoted = [" ".join(f'"{a}"' if " " in a else a.replace("PROGRAM", "a:\\korvanel.com")
                           for a in args) for args in BRAND_USAGE_ERRORS]
        status, output = machine.run(WHEN, commands=[f"c:\\kvbrand.com {args} > c:\\out.txt"
                                                     for args in quoted])
        self.assertEqual((status, output), (["2"] * len(quoted), b""))
        self.assertEqual(machine.state(), before)


class DosTool(BrandTestCase):
    def test_kvbrand_brands_korvanel_com_on_a_fat_image(self):
        # As DOS 5.0 and as DOS 2.10, which makes no unique names and has no path of the
        # program: the branded KORVANEL.COM runs, and a refusal leaves it as it was.
        name = "Northern Lights -=BBS=-"
        for version in (None, "2.10"):
            with self.subTest(version=version or "5.0"):
                machine = self.kvbrand_machine()
                machine.put("KORVANEL.COM", read(PLATFORMS["DOS"][0]))
                status, _ = machine.run(WHEN, version=version, commands=[
                    f'c:\\kvbrand.com "{name}" "{PHONE}" a:\\korvanel.com > c:\\out.txt',
                    "c:\\kvbrand.com --show a:\\korvanel.com > c:\\show.txt",
                    f'c:\\kvbrand.com "{name}" "(907) 555-017" a:\\korvanel.com',
                    "a:\\korvanel.com > c:\\run.txt",
                ])
                self.assertEqual(status, ["0", "0", "1", "0"])
                self.assertEqual(machine.read_c("SHOW.TXT", binary=True),
                                 f"{name} BBS {PHONE}\r\n".encode())
                state = machine.state()
                self.assertEqual(set(state), {"KORVANEL.COM", "QUOTES.BBS"})
                self.assertEqual(state["QUOTES.BBS"][1],
                                 bulletin(*TODAY, sign_off_line(name, PHONE)))
                self.assertEqual(machine.check_image()[0], 0, machine.check_image()[1])
                # What the host's tool makes of the same values, to the byte.
                host = os.path.join(self.dir, "host")
                brand("-o", host, name, PHONE, PLATFORMS["DOS"][0])
                self.assertEqual(state["KORVANEL.COM"][1], read(host))

    def test_kvbrand_refuses_a_program_of_an_attribute_a_new_file_would_lose(self):
        machine = self.kvbrand_machine()
        program = read(PLATFORMS["DOS"][0])
        attributes = {"R.COM": "+r", "H.COM": "+h", "S.COM": "+s"}
        for name, flag in attributes.items():
            machine.put(name, program, attributes=flag)
        before = machine.state()
        status, _ = machine.run(WHEN, commands=[
            f'c:\\kvbrand.com "Dos Board" "(907) 555-0172" a:\\{name}' for name in attributes])
        self.assertEqual(status, ["1"] * len(attributes))
        self.assertEqual(machine.state(), before)

    def test_kvbrand_never_touches_a_file_it_did_not_make(self):
        # Files of the names DOSBox's unique-name call gives first, beside the program, survive
        # two brandings in one session byte for byte; and so does a full floppy, refused.
        machine = self.kvbrand_machine()
        program = read(PLATFORMS["DOS"][0])
        machine.put("KORVANEL.COM", program)
        theirs = {name: f"{name}'s own bytes\r\n".encode() for name in dosbox_unique_names(3)}
        for name, data in theirs.items():
            machine.put(name, data)
        brand_it = 'c:\\kvbrand.com "Dos Board" "(907) 555-0172" a:\\korvanel.com'
        status, _ = machine.run(WHEN, commands=[brand_it, brand_it])
        self.assertEqual(status, ["0", "0"])
        state = machine.state()
        self.assertEqual({name: state[name][1] for name in theirs}, theirs)
        self.assertEqual(set(state), {"KORVANEL.COM", *theirs})
        branded = state["KORVANEL.COM"][1]
        self.assertNotEqual(branded, program)

        machine.fill()
        status, _ = machine.run(WHEN, commands=[
            'c:\\kvbrand.com "Full Board" "(907) 555-0172" a:\\korvanel.com'])
        self.assertEqual(status, ["1"])
        state = machine.state()
        self.assertEqual(state["KORVANEL.COM"][1], branded)
        self.assertEqual(set(state), {"KORVANEL.COM", "FILLER.DAT", *theirs})
        self.assertEqual(machine.check_image()[0], 0, machine.check_image()[1])


def dosbox_unique_names(count):
    """The first names DOSBox's unique-name call (INT 21h 5Ah) hands out after every start: eight
    letters from the C library's rand(), never seeded."""
    libc = ctypes.CDLL(None)
    libc.srand(1)
    return ["".join(chr(ord("A") + libc.rand() % 26) for _ in range(8)) for _ in range(count)]


def with_record(image, change):
    """IMAGE with its record's bytes from offset 8 (the version) on changed by CHANGE."""
    at = image.index(b"KvBoard\x1a")
    record = bytearray(image[at:at + RECORD_SIZE])
    change(record)
    return image[:at] + bytes(record) + image[at + RECORD_SIZE:]


class CopiesCutShort(BrandTestCase):
    """A copy cut short may still hold its record: branded, it would crash when run. Each
    platform's tool refuses it; one with bytes after its end (padded) is whole."""

    def test_the_linux_and_windows_tools_refuse_each_platforms_copy_cut_short(self):
        cases = [("Linux", False), ("Windows", False), ("Windows", True), ("DOS", False)]
        for platform, under_wine in cases:
            program = PLATFORMS[platform][0]
            if program is None or (under_wine and BRAND_EXE is None):
                continue  # no such build in this suite
            image = read(program)
            cuts = {"at 30,000 bytes": image[:30000], "by its last byte": image[:-1],
                    "padded": image + bytes(4096)}
            if platform == "DOS":
                del cuts["at 30,000 bytes"]  # past its end
            for what, copy in cuts.items():
                with self.subTest(platform=platform, under_wine=under_wine, copy=what):
                    path = os.path.join(self.dir, "copy")
                    with open(path, "wb") as f:
                        f.write(copy)
                    result = brand(NAME, PHONE, path, wine=under_wine)
                    self.assertEqual(os.listdir(self.dir), ["copy"])
                    if what == "padded":
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        continue
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b": is cut short: not whole", result.stderr)
                    self.assertEqual(read(path), copy)
        # A padded program still runs, as the Linux one shows.
        padded = os.path.join(self.dir, "copy")
        self.assertEqual(brand(NAME, PHONE, self.copy(KORVANEL, "copy")).returncode, 0)
        with open(padded, "ab") as f:
            f.write(bytes(4096))
        self.assertEqual(bulletin_linux(padded, self.dir),
                         bulletin(*TODAY, sign_off_line(NAME, PHONE)))

    def test_kvbrand_refuses_a_copy_cut_short(self):
        # KORVANEL.COM ends with its record: any cut takes some of it (400 bytes short, as a copy
        # of 12,700 bytes was of one of 13,128). An ELF or PE program that fits in KVBRAND's room
        # is one cut short, since every build of either is larger.
        machine = self.kvbrand_machine()
        com = read(PLATFORMS["DOS"][0])
        copies = {"CUT.COM": com[:-400], "ONE.COM": com[:-1], "ELF.COM": read(KORVANEL)[:16000],
                  "PAD.COM": com + bytes(512)}
        if EXE:
            copies["PE.COM"] = read(EXE)[:16000]
        for name, copy in copies.items():
            machine.put(name, copy)
        status, _ = machine.run(WHEN, commands=[
            f'c:\\kvbrand.com "Dos Board" "(907) 555-0172" a:\\{name}' for name in copies])
        self.assertEqual(status, ["0" if name == "PAD.COM" else "1" for name in copies])
        state = machine.state()
        self.assertEqual({name: state[name][1] for name in copies if name != "PAD.COM"},
                         {name: copy for name, copy in copies.items() if name != "PAD.COM"})
        self.assertEqual(set(state), set(copies))


class Refusals(BrandTestCase):
    def test_refusals_change_nothing(self):
        program = read(KORVANEL)
        cases = {  # what: (the file's bytes, NAME, PHONE, what the reason says)
            "a phone without its brackets": (program, "Board", "907 555-0172", b"form"),
            "a phone one digit short": (program, "Board", "(907) 555-017", b"form"),
            "an empty name": (program, "", PHONE, b"empty"),
            "a name past the record": (program, "x" * 60, PHONE, b"longer than 59"),
            "a name with a letter outside ASCII": (program, "Caf\u00e9", PHONE, b"not printable"),
            "a name with a tab": (program, "Tab\tBoard", PHONE, b"not printable"),
            "a file that is no korvanel program": (read(shutil.which("true")), NAME, PHONE,
                                                   b"no sign-off record"),
            "two records": (program + program, NAME, PHONE, b"more than one"),
            "a later record version": (with_record(program, lambda r: r.__setitem__(8, 2)),
                                       NAME, PHONE, b"version"),
            "a damaged record": (with_record(program, lambda r: r.__setitem__(9, 70)),
                                 NAME, PHONE, b"damaged"),
            # The sign-off adds " BBS" itself.
            "a name ending in BBS": (program, "Northern Lights BBS", PHONE, b'ends in " BBS"'),
            "a name ending in bbs": (program, "Northern Lights bbs", PHONE, b'ends in " BBS"'),
        }
        for what, (image, name, phone, reason) in cases.items():
            with self.subTest(what):
                path = os.path.join(self.dir, "program")
                with open(path, "wb") as f:
                    f.write(image)
                result = brand(name, phone, path)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(read(path), image)
                self.assertEqual(os.listdir(self.dir), ["program"])
                os.unlink(path)

    def test_the_packages_own_program_is_branded_only_as_a_copy(self):
        # The installed package lists the program (dpkg-query --listfiles): branding it, in place
        # or by -o over it, would leave a file the package no longer vouches for, which its next
        # upgrade would undo. A dpkg database of one package is staged in a mount namespace of
        # the test's own; the program is reached through a link, as /bin is on merged-/usr.
        if not os.path.exists("/usr/bin/dpkg-query"):
            self.skipTest("no dpkg here (Debian package dpkg)")
        program = self.copy(KORVANEL)
        link = os.path.join(self.dir, "link")
        os.symlink(self.dir, link)
        copy = os.path.join(self.dir, "copy")
        status = ("Package: korvanel\nStatus: install ok installed\nVersion: 1.0.0\n"
                  "Architecture: all\nMaintainer: x <x@example.com>\nDescription: x\n\n")
        listed = f"/.\n/usr\n/usr/bin\n{program}\n/usr/share/doc/korvanel\n"
        script = ('mount -t tmpfs tmpfs /var/lib/dpkg && mkdir /var/lib/dpkg/info '
                  '/var/lib/dpkg/updates && printf %s "$1" >/var/lib/dpkg/status && '
                  'printf %s "$2" >/var/lib/dpkg/info/korvanel.list && shift 2 && exec "$@"')
        words = [tool("unshare"), "--mount"] if os.geteuid() == 0 else [
            tool("unshare"), "--user", "--map-root-user", "--mount"]
        probe = subprocess.run([*words, "true"], capture_output=True, timeout=60)
        if probe.returncode != 0:  # a chroot, whose root is no mount point, for one
            self.skipTest(f"no mount namespace here: {probe.stderr.decode()}")
        in_link = os.path.join(link, "korvanel")
        for args, refused in (([NAME, PHONE, in_link], True), (["-o", program, NAME, PHONE, copy], True),
                              (["-o", copy, NAME, PHONE, program], False)):
            with self.subTest(args=args):
                shutil.copy(program, copy)
                result = subprocess.run([*words, "sh", "-c", script, "-", status, listed, BRAND, *args],
                                        capture_output=True, timeout=60)
                if result.returncode not in (0, 1):
                    self.skipTest(f"cannot stage a dpkg database here: {result.stderr.decode()}")
                self.assertEqual(result.returncode, int(refused), result.stderr)
                self.assertEqual(read(program), read(KORVANEL))
                if refused:
                    self.assertIn(b"-o /usr/local/bin/korvanel", result.stderr)
        self.assertEqual(brand("--show", copy).stdout, f"{NAME} BBS {PHONE}\n".encode())

    def test_the_packages_file_is_known_however_it_is_reached(self):
        # The package's folder is BIN, reached too through a bind mount of it at MOUNT and by a
        # ".." from LIB; its program is compared as a file, and where it is missing, as its name
        # in its folder. A query that hangs, fails or is not there is said in one line, and the
        # file is branded as any other. Each in a mount namespace of its own, as root.
        if os.geteuid() != 0 or not os.path.exists("/usr/bin/dpkg-query"):
            self.skipTest("needs root and dpkg (Debian package dpkg)")
        probe = subprocess.run([tool("unshare"), "--mount", "true"], capture_output=True,
                               timeout=60)
        if probe.returncode != 0:  # a chroot, whose root is no mount point, for one
            self.skipTest(f"no mount namespace here: {probe.stderr.decode()}")
        folders = {name: os.path.join(self.dir, name) for name in ("bin", "lib", "mnt")}
        for folder in folders.values():
            os.mkdir(folder)
        bin_, lib, mount = folders["bin"], folders["lib"], folders["mnt"]
        packaged = os.path.join(bin_, "korvanel")
        source = self.copy(KORVANEL, "source")
        fakes = {"hangs": "exec sleep 600", "fails": "exit 2"}
        for name, body in fakes.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(f"#!/bin/sh\n{body}\n")
            os.chmod(os.path.join(self.dir, name), 0o755)
        bind = f"mount --bind {shlex.quote(bin_)} {shlex.quote(mount)}"
        instead = "mount --bind {} /usr/bin/dpkg-query".format
        in_mount = os.path.join(mount, "korvanel")
        doubt = b"warning: cannot tell whether it is the korvanel package's own"
        # what: (staged, the package's program deleted, arguments, the file that would be
        # branded, what is said: "refused", a warning's words, or nothing)
        cases = {
            "in place through a bind mount": (bind, False, [NAME, PHONE, in_mount], packaged,
                                              "refused"),
            "-o through a bind mount": (bind, False, ["-o", in_mount, NAME, PHONE, source],
                                        packaged, "refused"),
            "-o by another way in, deleted": (
                "true", True, ["-o", os.path.join(lib, "..", "bin", "korvanel"), NAME, PHONE,
                               source], packaged, "refused"),
            "-o through a bind mount, deleted": (bind, True, ["-o", in_mount, NAME, PHONE, source],
                                                 packaged, "refused"),
            "another name in the package's folder": (
                bind, False, ["-o", os.path.join(mount, "korvanel-board"), NAME, PHONE, source],
                os.path.join(bin_, "korvanel-board"), None),
            # Two missing names in one folder are two files.
            "another name in the package's folder, deleted": (
                "true", True, ["-o", os.path.join(bin_, "korvanel-board"), NAME, PHONE, source],
                os.path.join(bin_, "korvanel-board"), None),
            "a query that hangs": (f"{bind} && " + instead(shlex.quote(os.path.join(self.dir, "hangs"))),
                                   False, ["-o", in_mount, NAME, PHONE, source], packaged,
                                   b"dpkg-query gave no answer within 5 seconds"),
            "a query that fails": (instead(shlex.quote(os.path.join(self.dir, "fails"))), False,
                                   ["-o", packaged, NAME, PHONE, source], packaged,
                                   b"dpkg-query failed"),
            "no query to ask": ("mount -t tmpfs tmpfs /usr/bin", False,
                                ["-o", packaged, NAME, PHONE, source], packaged,
                                b"there is no /usr/bin/dpkg-query to ask"),
        }
        status = ("Package: korvanel\nStatus: install ok installed\nVersion: 1.0.0\n"
                  "Architecture: all\nMaintainer: x <x@example.com>\nDescription: x\n\n")
        listed = f"/.\n/usr\n{bin_}\n{packaged}\n/usr/share/doc/korvanel\n"
        script = ('mount -t tmpfs tmpfs /var/lib/dpkg && mkdir /var/lib/dpkg/info '
                  '/var/lib/dpkg/updates && printf %s "$1" >/var/lib/dpkg/status && '
                  'printf %s "$2" >/var/lib/dpkg/info/korvanel.list && {} && shift 2 && '
                  'exec "$@"')
        for what, (staged, deleted, args, branded, said) in cases.items():
            with self.subTest(what):
                for name in ("korvanel", "korvanel-board"):
                    with contextlib.suppress(FileNotFoundError):
                        os.unlink(os.path.join(bin_, name))
                if not deleted:
                    shutil.copy(KORVANEL, packaged)
                result = subprocess.run(
                    [tool("unshare"), "--mount", "sh", "-c", script.format(staged), "-", status,
                     listed, BRAND, *args], capture_output=True, timeout=60)
                lines = result.stderr.splitlines()
                if said == "refused":
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(len(lines), 1, result.stderr)
                    self.assertIn(b"-o /usr/local/bin/korvanel", result.stderr)
                    self.assertEqual(os.path.exists(branded), not deleted)
                    if not deleted:
                        self.assertEqual(read(branded), read(KORVANEL))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(lines, [] if said is None else [lines[0]], result.stderr)
                if said is not None:
                    self.assertIn(doubt, lines[0])
                    self.assertIn(said, lines[0])
                    self.assertTrue(lines[0].endswith(b"branded as any other file"), lines[0])
                self.assertEqual(brand("--show", branded).stdout,
                                 f"{NAME} BBS {PHONE}\n".encode())

    def test_files_that_are_not_the_tools_to_replace(self):
        # Refused before anything is written, each file as it was and nothing left beside it; a
        # FIFO at once, never opened.
        def fifo(path):
            os.mkfifo(path)

        def device(path):  # the null device's numbers
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))

        def link(path):
            os.symlink("korvanel", path)

        def second_name(path):
            os.link(os.path.join(os.path.dirname(path), "korvanel"), path)

        cases = {  # what: (how the file is made, as PROGRAM or as OUT, the reason)
            "a FIFO as the program": (fifo, False, b"is not a regular file"),
            "a FIFO as the new file": (fifo, True, b"is not a regular file"),
            "a device as the new file": (device, True, b"is not a regular file"),
            "a directory as the program": (os.mkdir, False, b"is not a regular file"),
            "a directory as the new file": (os.mkdir, True, b"is not a regular file"),
            "a symbolic link branded in place": (link, False, b"is a symbolic link"),
            "a second name of the program branded in place": (second_name, False,
                                                              b"one of several names"),
        }
        for what, (make, as_out, reason) in cases.items():
            with self.subTest(what):
                if make is device and os.geteuid() != 0:
                    self.skipTest("only root makes a device node")
                folder = tempfile.mkdtemp(dir=self.dir)
                program = shutil.copy(KORVANEL, os.path.join(folder, "korvanel"))
                path = os.path.join(folder, "file")
                make(path)
                before = {name: os.lstat(os.path.join(folder, name))
                          for name in os.listdir(folder)}
                args = ("-o", path, NAME, PHONE, program) if as_out else (NAME, PHONE, path)
                result = subprocess.run([BRAND, *args], capture_output=True, timeout=10)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertTrue(result.stderr.startswith(f"korvanel-brand: {path}: ".encode()))
                self.assertIn(reason, result.stderr)
                after = {name: os.lstat(os.path.join(folder, name))
                         for name in os.listdir(folder)}
                self.assertEqual({name: (st.st_ino, st.st_mode, st.st_mtime_ns)
                                  for name, st in after.items()},
                                 {name: (st.st_ino, st.st_mode, st.st_mtime_ns)
                                  for name, st in before.items()})
                self.assertEqual(read(program), read(KORVANEL))

    def test_a_long_path_is_branded_and_named_whole(self):
        # 4,000 characters, near the system's limit: branded in place, and a refusal names it
        # all, then its reason.
        deep = os.path.join(self.dir, *["d" * 199] * 19)
        os.makedirs(deep)
        program = os.path.join(deep, "k" * (4000 - len(deep) - 1))
        self.assertEqual(len(program), 4000)
        shutil.copy(KORVANEL, program)
        result = brand(NAME, PHONE, program)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(brand("--show", program).stdout, f"{NAME} BBS {PHONE}\n".encode())
        self.assertEqual(os.listdir(deep), [os.path.basename(program)])
        with open(program, "wb") as f:
            f.write(b"not a program")
        result = brand(NAME, PHONE, program)
        self.assertEqual(result.stderr, f"korvanel-brand: {program}: ".encode()
                         + b"holds no sign-off record: it is no korvanel program\n")

    def test_without_proc_the_program_beside_is_not_guessed(self):
        # In a mount namespace whose /proc is an empty folder, with a korvanel in the current
        # directory that is not the one beside the tool.
        here = self.copy(KORVANEL)
        words = [tool("unshare"), "--mount", "sh", "-c",
                 'mount -t tmpfs none /proc && exec "$0" "$@"', BRAND, NAME, PHONE]
        result = subprocess.run(words, capture_output=True, timeout=30, cwd=self.dir)
        # unshare's own refusal (in a chroot, whose root is no mount point, it cannot make the
        # mounts private), or the tmpfs mount's, is no word from the tool.
        if result.stderr.startswith((b"unshare:", b"mount:")):
            self.skipTest(f"no mount namespace here: {result.stderr!r}")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"name PROGRAM", result.stderr)
        self.assertEqual(read(here), read(KORVANEL))

    def test_a_program_with_a_damaged_record_refuses_to_run(self):
        # A name longer than it says, a phone with a letter, a later layout: no bulletin is
        # written with them, and the old one stays.
        damages = {
            "a name length past the name": lambda r: r.__setitem__(9, r[9] + 1),
            "a letter in the phone": lambda r: r.__setitem__(RECORD_SIZE - 1, ord("O")),
            "a later version": lambda r: r.__setitem__(8, 2),
        }
        for what, damage in damages.items():
            with self.subTest(what):
                program = os.path.join(self.dir, "korvanel")
                with open(program, "wb") as f:
                    f.write(with_record(read(KORVANEL), damage))
                os.chmod(program, 0o755)
                board = tempfile.mkdtemp(dir=self.dir)
                with open(os.path.join(board, "quotes.bbs"), "wb") as f:
                    f.write(OLD_BULLETIN)
                result = run(board, when=WHEN, program=program)
                self.assertEqual((result.returncode, result.stdout),
                                 (1, report("Bad record number", "00E0")))
                self.assertEqual(read(os.path.join(board, "quotes.bbs")), OLD_BULLETIN)
                self.assertEqual(os.listdir(board), ["quotes.bbs"])
                shutil.rmtree(board)


if __name__ == "__main__":
    unittest.main()
