# SPDX-License-Identifier: ISC
"""The key wait after a failure, on a real pseudo-terminal."""

import fcntl
import os
import shlex
import signal
import subprocess
import sys
import termios
import unittest

import harness
from harness import (DEADLINE, BoardTestCase, environment, pending_input, reading_a_key,
                     read_terminal, report, tool, wait_until)

ON_TERMINAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "on_terminal.py")

PROMPT = b"\r\nHit any key to return to system"
REPORT = report("Path/File access error", "0010")


def state(pid):
    """Process PID's state letter, as the kernel has it; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def stopped(pid):
    """Whether process PID is stopped by job control."""
    return state(pid) == "T"


def first_child(pid):
    """Process PID's first child, once the kernel lists one: its list is not read atomically, and
    a read can miss a child that is there."""
    found = []

    def listed():
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            found[:] = f.read().split()
        return bool(found)

    wait_until(listed, f"a child of process {pid}")
    return int(found[0])


def ended(pid):
    """Whether process PID has ended: gone, or a zombie its shell has yet to reap."""
    return state(pid) in (None, "Z")


class OnTerminal(BoardTestCase):
    """A failing run (a directory of the bulletin's name) on a pseudo-terminal of its own."""

    def setUp(self):
        super().setUp()
        os.mkdir(self.path())  # a directory of the bulletin's name: every run fails
        self.master, self.slave = os.openpty()
        self.addCleanup(self._close_terminal)
        settings = termios.tcgetattr(self.slave)
        settings[1] &= ~termios.OPOST  # the bytes as the program writes them, CR LF and all
        settings[3] |= termios.ECHO | termios.ICANON
        termios.tcsetattr(self.slave, termios.TCSANOW, settings)
        self.settings = termios.tcgetattr(self.slave)
        self.output = b""

    def _close_terminal(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def start(self, stdin=True, stdout=True):
        self.proc = subprocess.Popen(
            [*harness.COMMAND], cwd=self.dir, env=environment(),
            stdin=self.slave if stdin else subprocess.DEVNULL,
            stdout=self.slave if stdout else subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.proc.wait)
        self.addCleanup(self.proc.kill)

    def read_until(self, wanted, timeout=DEADLINE):
        self.output = read_terminal(self.master, self.output, wanted, timeout)
        return wanted in self.output

    def everything_written(self):
        """What the terminal showed, once the program has ended: a mark written after it through
        the same terminal comes out after its last byte, however late the terminal passes it on."""
        mark = b"\0the end\0"
        os.write(self.slave, mark)
        self.assertTrue(self.read_until(mark), self.output)
        return self.output[:self.output.rindex(mark)]


class KeyWait(OnTerminal):
    def wait_for_the_read(self):
        """Until the program reads a key, past its pause, or has ended."""
        wait_until(lambda: self.proc.poll() is not None or reading_a_key(self.proc.pid),
                   "the program reading a key")

    def type_ahead(self, key):
        """A key typed before the program runs: the terminal echoes it then, not the program."""
        os.write(self.master, key)
        self.assertTrue(self.read_until(key))
        self.output = b""

    def test_key_typed_ahead_is_discarded_and_the_next_one_ends_the_wait(self):
        self.type_ahead(b"a")
        self.start()
        self.assertTrue(self.read_until(PROMPT), self.output)
        quiet = termios.tcgetattr(self.slave)  # quiet before the prompt
        self.assertFalse(quiet[3] & (termios.ECHO | termios.ICANON))
        # Reading a key with none left to read, still: the typed-ahead one was discarded.
        self.wait_for_the_read()
        self.assertEqual(pending_input(self.slave), 0)
        self.assertTrue(reading_a_key(self.proc.pid), "the typed-ahead key ended the wait")
        os.write(self.master, b"b")
        self.assertEqual(self.proc.wait(timeout=DEADLINE), 1)
        self.assertEqual(self.everything_written(), REPORT + PROMPT + b"\r\n")  # no key echoed
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_signal_during_the_wait_restores_the_terminal(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1,
                    signal.SIGALRM, signal.SIGVTALRM, signal.SIGXCPU):
            with self.subTest(signal=sig.name):
                self.output = b""
                self.start()
                self.assertTrue(self.read_until(PROMPT), self.output)
                self.proc.send_signal(sig)
                self.assertEqual(self.proc.wait(timeout=DEADLINE), -sig)
                self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_end_of_input_ends_the_wait(self):
        self.start()
        self.assertTrue(self.read_until(PROMPT), self.output)
        self.wait_for_the_read()
        self.assertIsNone(self.proc.poll(), "the wait ended by itself")
        os.close(self.master)  # the caller hangs up
        self.assertEqual(self.proc.wait(timeout=DEADLINE), 1)

    def test_no_wait_unless_both_handles_are_the_terminal(self):
        self.start(stdin=True, stdout=False)
        out, _ = self.proc.communicate(timeout=DEADLINE)
        self.assertEqual((self.proc.returncode, out), (1, REPORT))

        self.start(stdin=False, stdout=True)
        self.assertEqual(self.proc.wait(timeout=DEADLINE), 1)
        self.assertEqual(self.everything_written(), REPORT)


class JobControl(KeyWait):
    """The wait as a job of a shell with job control: on the session's own terminal."""

    def start_job(self, where, preexec_fn=None):
        self.proc = subprocess.Popen(
            [sys.executable, ON_TERMINAL, where, *harness.COMMAND], cwd=self.dir, env=environment(),
            stdin=self.slave, stdout=self.slave, stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        self.addCleanup(self.proc.wait)
        self.addCleanup(lambda: self.proc.poll() is None and os.killpg(self.proc.pid, 9))

    def program_pid(self):
        return first_child(self.proc.pid)

    def echoing(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)

    def answer(self, key):
        """Types KEY once the program reads one; returns the job's exit status."""
        program = self.program_pid()
        wait_until(lambda: reading_a_key(program), "the program reading a key")
        os.write(self.master, key)
        return self.proc.wait(timeout=DEADLINE)

    def test_a_key_of_several_bytes_leaves_nothing_for_the_shell(self):
        for key in (b"\x1b[A", b"\x1bOP", "é".encode()):  # an arrow, F1, a letter of two bytes
            with self.subTest(key=key):
                self.output = b""
                self.start_job("fg")
                self.assertTrue(self.read_until(PROMPT), self.output)
                self.assertEqual(self.answer(key), 1)
                self.assertEqual(pending_input(self.slave), 0)
                self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_stopped_and_continued_the_terminal_is_the_shell_s_meanwhile(self):
        self.start_job("fg")
        self.assertTrue(self.read_until(PROMPT), self.output)
        program = self.program_pid()
        wait_until(lambda: reading_a_key(program), "the program reading a key")
        os.kill(program, signal.SIGTSTP)
        wait_until(lambda: stopped(program), "the job stopped")
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)
        os.kill(program, signal.SIGCONT)  # still the terminal's foreground job
        wait_until(lambda: not self.echoing(), "the terminal quiet again once continued")
        self.assertEqual(self.answer(b"x"), 1)
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_a_signal_the_caller_ignores_stays_ignored(self):
        self.start_job("fg", preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
        self.assertTrue(self.read_until(PROMPT), self.output)
        program = self.program_pid()
        wait_until(lambda: reading_a_key(program), "the program reading a key")
        os.kill(program, signal.SIGINT)
        self.assertEqual(self.answer(b"x"), 1)  # still waiting for its key

    def test_a_run_in_the_background_reports_and_ends(self):
        self.start_job("bg")
        self.assertEqual(self.proc.wait(timeout=DEADLINE), 1)
        self.assertEqual(self.everything_written(), REPORT)
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)



class ShellJobs(OnTerminal):
    """The wait as a job of a real shell, under the keys and commands a person would give it."""

    def start_shell(self):
        # One session at a time may have the terminal: the last one's shell goes first.
        if hasattr(self, "shell"):
            self.shell.kill()
            self.shell.wait()
        # Reports of jobs at once (-b), and no line editing, so that the terminal's settings
        # at the prompt are the shell's alone.
        self.shell = subprocess.Popen(
            [tool("bash"), "--norc", "--noprofile", "--noediting", "-i", "-b"], cwd=self.dir,
            env=environment(extra={"PS1": "$ ", "HOME": self.dir}), stdin=self.slave,
            stdout=self.slave, stderr=self.slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.addCleanup(self.shell.wait)
        self.addCleanup(self.shell.kill)
        self.assertTrue(self.read_until(b"$ "), self.output)
        self.settings = termios.tcgetattr(self.slave)

    def start_job(self):
        """A new shell, and the failing run as its first job, waiting for a key."""
        self.start_shell()
        self.type(shlex.join(harness.COMMAND).encode() + b"\n")
        self.assertTrue(self.read_until(PROMPT), self.output)
        self.program = first_child(self.shell.pid)
        wait_until(lambda: reading_a_key(self.program), "the program reading a key")

    def type(self, keys):
        self.output = b""
        os.write(self.master, keys)

    def stop_with_ctrl_z(self):
        self.type(b"\x1a")
        wait_until(lambda: stopped(self.program), "the job stopped by Ctrl-Z")
        self.assertTrue(self.read_until(b"$ "), self.output)
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_a_stopped_job_ends_at_once_when_killed(self):
        for command in (b"kill %1", b"kill -HUP %1"):
            with self.subTest(command=command):
                self.start_job()
                self.stop_with_ctrl_z()
                self.type(command + b"\n")
                wait_until(lambda: ended(self.program), "the job ended")
                self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_in_the_background_it_waits_for_the_front_and_then_for_a_key(self):
        self.start_job()
        self.stop_with_ctrl_z()
        self.type(b"bg\n")
        self.assertTrue(self.read_until(b" &"), self.output)
        self.assertTrue(self.read_until(b"Stopped"), self.output)
        # As any program that reads its terminal from the background, and with the terminal
        # left as the shell has it.
        self.type(b"jobs -l\n")
        self.assertTrue(self.read_until(b"Stopped (tty input)"), self.output)
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)
        self.type(b"fg\n")
        wait_until(lambda: not self.echoing() and reading_a_key(self.program),
                   "the job in front, quiet and reading a key")
        self.type(b"x")
        wait_until(lambda: ended(self.program), "the job ended by its key")
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)
        self.type(b"echo status=$?\n")
        self.assertTrue(self.read_until(b"status=1"), self.output)

    def echoing(self):
        return bool(termios.tcgetattr(self.slave)[3] & termios.ECHO)


if __name__ == "__main__":
    unittest.main()
