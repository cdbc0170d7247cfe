# SPDX-License-Identifier: ISC
"""korvanel-brand at its limits: runs at once on one program take turns, a name missing for a
moment is looked for again, and a small address space still gets --help and a one-line
answer."""

import fcntl
import os
import shutil
import subprocess
import tempfile
import unittest

import shared_folder
from harness import environment, tool, wait_until

VALUES = [(f"Turn Board {i}", f"(802) 555-010{i}") for i in range(4)]
IS_ROOT = os.geteuid() == 0


def setUpModule():
    # The suite's settings, read when its tests run: importing the module reads none.
    global BRAND, KORVANEL
    BRAND = os.environ["KORVANEL_BRAND"]
    KORVANEL = os.environ["KORVANEL"]


def brand(*args, wrap=()):
    return subprocess.run([*wrap, BRAND, *args], capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL, env=environment(traced="strace" in wrap))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def shown(path):
    return brand("--show", path).stdout


class ToolTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvanel-turns-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def program(self, name="korvanel", image=None):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(read(KORVANEL) if image is None else image)
        os.chmod(path, 0o755)
        return path

    def bindfs_view(self):
        """A bindfs view of a folder of its own: there another run's rename is not atomic to a
        lookup. Returns the folder and the view."""
        if not IS_ROOT or not os.path.exists("/dev/fuse"):
            self.skipTest("needs root and FUSE (/dev/fuse)")
        under = tempfile.mkdtemp(prefix="korvanel-under-")
        self.addCleanup(shutil.rmtree, under, ignore_errors=True)
        return under, shared_folder.bindfs_view(self, under)


class Crowd(ToolTestCase):
    def assert_crowd_all_succeed(self, folder, rounds):
        """Four runs at once on one program in FOLDER, ROUNDS times: each succeeds, nothing is
        left beside it, and the program is whole, branded with one of the values, its mode
        kept."""
        whole = set()
        for i, (name, phone) in enumerate(VALUES):
            made = self.program(f"as-{i}")
            self.assertEqual(brand(name, phone, made).returncode, 0)
            whole.add(read(made))
        program = os.path.join(folder, "korvanel")
        shutil.copy(KORVANEL, program)
        os.chmod(program, 0o750)
        for turn in range(rounds):
            runs = [subprocess.Popen([BRAND, name, phone, program], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    for name, phone in VALUES]
            said = [run.communicate(timeout=60) for run in runs]
            self.assertEqual([(run.returncode, *words) for run, words in zip(runs, said)],
                             [(0, b"", b"")] * len(runs), f"round {turn}")
            # A file renamed over while a run held it open is FUSE's own .fuse_hidden* until
            # the kernel's release of it reaches the file system, after the run has ended.
            wait_until(lambda: not any(name.startswith(".fuse_hidden")
                                       for name in os.listdir(folder)), "FUSE's release")
            self.assertEqual(os.listdir(folder), ["korvanel"], f"round {turn}")
        self.assertIn(read(program), whole)
        self.assertEqual(os.stat(program).st_mode & 0o777, 0o750)

    def test_runs_at_once_in_place_all_succeed_on_a_local_file_system(self):
        self.assert_crowd_all_succeed(tempfile.mkdtemp(dir=self.dir), 400)

    def test_runs_at_once_in_place_all_succeed_on_fuse(self):
        under, view = self.bindfs_view()
        self.assert_crowd_all_succeed(view, 150)


def has_open(pid, path):
    """Whether process PID holds PATH's file open."""
    folder = f"/proc/{pid}/fd"
    try:
        return any(os.path.realpath(os.path.join(folder, fd)) == path for fd in os.listdir(folder))
    except FileNotFoundError:
        return False


class Turns(ToolTestCase):
    """Another run holds the program, as a run of the tool does from its read to its end."""

    def hold(self, path):
        held = os.open(path, os.O_RDONLY)
        fcntl.flock(held, fcntl.LOCK_EX)
        return held

    def test_a_run_waits_its_turn_and_brands_the_file_moved_in_meanwhile(self):
        program = self.program()
        held = self.hold(program)
        waiting = subprocess.Popen([BRAND, *VALUES[1], program], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wait_until(lambda: has_open(waiting.pid, program), "the run waiting on the program")
        # The holder's move: a new file under the name, then its lock let go.
        moved_in = read(KORVANEL) + b"padding"
        self.program("new", moved_in)
        os.rename(os.path.join(self.dir, "new"), program)
        os.close(held)
        out, err = waiting.communicate(timeout=30)
        self.assertEqual((waiting.returncode, out, err), (0, b"", b""))
        self.assertTrue(read(program).endswith(b"padding"), "branded the file it waited on")
        self.assertEqual(shown(program), f"{VALUES[1][0]} BBS {VALUES[1][1]}\n".encode())
        self.assertEqual(os.listdir(self.dir), ["korvanel"])

    def test_a_run_held_off_past_the_bound_is_refused_and_changes_nothing(self):
        program = self.program()
        held = self.hold(program)
        self.addCleanup(os.close, held)
        result = brand(*VALUES[1], program)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"korvanel-brand: {program}: has waited 5 seconds for "
                         "another run of the tool to be done with it\n".encode())
        self.assertEqual(read(program), read(KORVANEL))
        self.assertEqual(os.listdir(self.dir), ["korvanel"])


def traced(path, when):
    """strace making the WHEN-th look at PATH (a stat of it or of a descriptor of it) say that
    it is missing, as a name another run renames over may be on a FUSE file system."""
    return ("strace", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=newfstatat", "-e",
            f"inject=newfstatat:error=ENOENT:when={when}")


class MissingForAMoment(ToolTestCase):
    LOOKS = range(1, 12)  # past the last look: the run untouched

    def test_a_source_missing_for_a_moment_is_read_or_named(self):
        source = self.program("source")
        out = os.path.join(self.dir, "out")
        for when in self.LOOKS:
            with self.subTest(when=when):
                result = brand(*VALUES[2], "-o", out, source, wrap=traced(source, when))
                if result.returncode:
                    self.assertEqual(result.returncode, 1)
                    self.assertTrue(result.stderr.startswith(f"korvanel-brand: {source}: "
                                                             .encode()), result.stderr)
                    self.assertFalse(os.path.exists(out))
                else:
                    self.assertEqual(shown(out), f"{VALUES[2][0]} BBS {VALUES[2][1]}\n".encode())
                    os.unlink(out)
                self.assertEqual(sorted(os.listdir(self.dir)), ["source"])

    @unittest.skipUnless(IS_ROOT, "needs root to give the program another owner")
    def test_a_program_missing_for_a_moment_keeps_its_owner(self):
        # A failed look is never taken for a new program, which would be the runner's own.
        program = self.program()
        for when in self.LOOKS:
            with self.subTest(when=when):
                os.chown(program, 1234, 2345)
                before = read(program)
                result = brand(*VALUES[when % 4], program, wrap=traced(program, when))
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(os.stat(program)[4:6], (1234, 2345))
                self.assertNotEqual(read(program), before)
                self.assertEqual(os.listdir(self.dir), ["korvanel"])


class SmallAddressSpace(ToolTestCase):
    """The tool reserves no room at start: the program's bytes get room of their size."""

    def limited(self, megabytes):
        return (tool("prlimit"), f"--as={megabytes << 20}", "--")

    def test_help_and_a_brand_under_a_small_limit(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("the sanitizers reserve more address space than any such limit")
        for megabytes in (8, 16, 32, 64):
            with self.subTest(megabytes=megabytes):
                helped = brand("--help", wrap=self.limited(megabytes))
                self.assertEqual(helped.returncode, 0, helped.stderr)
                self.assertTrue(helped.stdout.startswith(b"Usage: korvanel-brand"))
                program = self.program()
                result = brand(*VALUES[0], program, wrap=self.limited(megabytes))
                # The package check may have too little to start its query: said in one line.
                self.assertIn(result.returncode, (0, 1))
                self.assertLessEqual(result.stderr.count(b"\n"), 1, result.stderr)
                if result.returncode == 0:
                    self.assertEqual(shown(program), f"{VALUES[0][0]} BBS {VALUES[0][1]}\n"
                                     .encode())

    def test_a_program_larger_than_the_room_left_is_refused_in_one_line(self):
        if "ASAN_OPTIONS" in os.environ:
            self.skipTest("the sanitizers reserve more address space than any such limit")
        padded = self.program(image=read(KORVANEL) + bytes(48 << 20))
        result = brand(*VALUES[0], padded, wrap=self.limited(32))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"korvanel-brand: {padded}: cannot have the memory to "
                         "read it: Cannot allocate memory\n".encode())
        self.assertEqual(os.listdir(self.dir), ["korvanel"])
