"""The key wait after a failure, on a real pseudo-terminal."""

import os
import signal
import subprocess
import termios
import time
import unittest

from harness import (KORVANEL, BoardTestCase, environment, press_a_key_until_it_ends,
                     read_terminal, report)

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

    def read_until(self, wanted, timeout=10):
        self.output = read_terminal(self.master, self.output, wanted, timeout)
        return wanted in self.output

    def type_ahead(self, key):
        """A key typed before the program runs: the terminal echoes it then, not the program."""
        os.write(self.master, key)
        self.assertTrue(self.read_until(key))
        self.output = b""

    def test_key_typed_ahead_is_discarded_and_the_next_one_ends_the_wait(self):
        self.type_ahead(b"a")
        self.start()
        self.assertTrue(self.read_until(PROMPT), self.output)
        time.sleep(1.5)  # well past the pause: a key still waiting would have ended it
        self.assertIsNone(self.proc.poll(), "the typed-ahead key ended the wait")
        quiet = termios.tcgetattr(self.slave)
        self.assertFalse(quiet[3] & (termios.ECHO | termios.ICANON))
        self.assertEqual(press_a_key_until_it_ends(self.proc, self.master), 1)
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
                self.assertEqual(self.proc.wait(timeout=10), -sig)
                self.assertEqual(termios.tcgetattr(self.slave), self.settings)

    def test_end_of_input_ends_the_wait(self):
        self.start()
        self.assertTrue(self.read_until(PROMPT), self.output)
        os.close(self.master)  # the caller hangs up
        self.assertEqual(self.proc.wait(timeout=10), 1)

    def test_no_wait_unless_both_handles_are_the_terminal(self):
        self.start(stdin=True, stdout=False)
        out, _ = self.proc.communicate(timeout=10)
        self.assertEqual((self.proc.returncode, out), (1, REPORT))

        self.start(stdin=False, stdout=True)
        self.assertEqual(self.proc.wait(timeout=10), 1)
        self.read_until(REPORT, timeout=2)
        self.assertEqual(self.output, REPORT)


if __name__ == "__main__":
    unittest.main()
