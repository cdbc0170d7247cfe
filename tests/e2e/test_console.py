"""The key wait after a failure, on a real pseudo-terminal."""

import os
import signal
import subprocess
import termios
import unittest

from harness import (DEADLINE, KORVANEL, BoardTestCase, environment, pending_input,
                     reading_a_key, read_terminal, report, wait_until)

PROMPT = b"\r\nHit any key to return to system"
REPORT = report("Path/File access error", "0010")


class KeyWait(BoardTestCase):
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
            [KORVANEL], cwd=self.dir, env=environment(),
            stdin=self.slave if stdin else subprocess.DEVNULL,
            stdout=self.slave if stdout else subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.proc.wait)
        self.addCleanup(self.proc.kill)

    def read_until(self, wanted, timeout=DEADLINE):
        self.output = read_terminal(self.master, self.output, wanted, timeout)
        return wanted in self.output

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
        self.read_until(PROMPT + b"\r\n", timeout=2)
        self.assertEqual(self.output, REPORT + PROMPT + b"\r\n")  # no key echoed
        self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_signal_during_the_wait_restores_the_terminal(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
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
        self.read_until(REPORT, timeout=2)
        self.assertEqual(self.output, REPORT)


if __name__ == "__main__":
    unittest.main()
