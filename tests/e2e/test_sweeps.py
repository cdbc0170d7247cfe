# SPDX-License-Identifier: ISC
"""Every system call of a run, killed or failed in turn: the bulletin is always whole.

The calls come from a trace of one clean run, from the program's first touch of the bulletin on.
TZ is left unset, so that the run reads the machine's zone file as a scheduled one does, and the
clock is the real one.
"""

import collections
import os
import re
import signal
import tempfile
import unittest

from harness import (BULLETIN, OLD_BULLETIN, REPORT_FORM, BoardTestCase, RealClock, first_touch,
                     injected, trace)

TEMPORARY = re.compile(r"quotes\.bbs\.tmp\.[A-Za-z0-9]{6}")


def calls_to_sweep(calls):
    """(name, its when= number, position in the trace) for each call from the first touch on."""
    start = first_touch(calls)
    seen = collections.Counter()
    swept = []
    for position, (name, _) in enumerate(calls):
        seen[name] += 1
        if position >= start:
            swept.append((name, seen[name], position))
    return swept


class Sweeps(BoardTestCase):
    def setUp(self):
        super().setUp()
        self.write_old()
        self.clock = RealClock(None)

    def leftovers(self):
        return sorted(name for name in os.listdir(self.dir) if name != BULLETIN)

    def test_kill_at_every_call_leaves_the_old_or_the_new_bulletin(self):
        calls = trace(self.dir, tz=None)
        for name, when, _ in calls_to_sweep(calls):
            with self.subTest(call=name, when=when):
                self.write_old()
                self.run_korvanel(tz=None, wrap=injected(name, when, "signal=KILL"))
                self.assertIn(self.read(), self.clock.bulletins() | {OLD_BULLETIN})
                left = self.leftovers()
                self.assertLessEqual(len(left), 1, left)
                for leftover in left:
                    self.assertRegex(leftover, TEMPORARY)
                    os.unlink(self.path(leftover))

    def test_a_signal_that_can_be_caught_leaves_no_temporary_file(self):
        # Held back while the temporary file exists: it goes first, then the run ends as the
        # signal would have.
        calls = trace(self.dir, tz=None)
        log = os.path.join(self.enterContext(tempfile.TemporaryDirectory()), "calls")
        for signal_name in ("TERM", "INT", "HUP"):
            for name, when, _ in calls_to_sweep(calls):
                if name == "exit_group":  # the run has ended already
                    continue
                with self.subTest(signal=signal_name, call=name, when=when):
                    self.write_old()
                    result = self.run_korvanel(
                        tz=None, wrap=injected(name, when, f"signal={signal_name}", log))
                    self.assertIn(self.read(), self.clock.bulletins() | {OLD_BULLETIN})
                    self.assertEqual(self.leftovers(), [])
                    with open(log) as f:
                        sent = f"--- SIG{signal_name} " in f.read()
                    # A sanitizer's runtime makes some calls in some runs only; where this run
                    # made fewer, no signal came.
                    if sent or result.returncode != 0:
                        self.assertEqual(result.returncode, -signal.Signals["SIG" + signal_name])

    def test_a_signal_held_through_a_failed_replace_leaves_the_report_to_end_the_run(self):
        # Dropped once the replace is undone: the status is the failure's, with its report.
        rename = next(name for name, _ in trace(self.dir, tz=None) if name.startswith("rename"))
        for signal_name in ("TERM", "INT"):
            with self.subTest(signal=signal_name):
                self.write_old()
                result = self.run_korvanel(tz=None, wrap=(
                    "strace", "-qq", "-o", "/dev/null", "-e", f"trace=fsync,{rename}",
                    "-e", f"inject=fsync:signal={signal_name}:when=1",
                    "-e", f"inject={rename}:error=EACCES"))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stdout, b"^" + REPORT_FORM + b"$")
                self.assertEqual((self.read(), self.leftovers()), (OLD_BULLETIN, []))

    def test_error_at_every_file_call_is_reported_or_harmless(self):
        # Only file-system calls, as strace classes them, and not the memory maps a runtime
        # makes (under the sanitizers): the others cannot fail this way.
        memory = {name for name, _ in trace(self.dir, tz=None,
                                            wrap_extra=("-e", "trace=%memory"))}
        self.write_old()
        calls = [call for call in trace(self.dir, tz=None,
                                        wrap_extra=("-e", "trace=%file,%desc"))
                 if call[0] not in memory]
        renamed = next(i for i, (name, _) in enumerate(calls) if name.startswith("rename"))
        for name, when, position in calls_to_sweep(calls):
            faults = ["error=EIO"]
            if name.startswith(("write", "pwrite", "fsync", "fdatasync")):
                faults.append("error=ENOSPC")
            for fault in faults:
                with self.subTest(call=name, when=when, fault=fault):
                    self.write_old()
                    result = self.run_korvanel(tz=None, wrap=injected(name, when, fault))
                    self.assertEqual(self.leftovers(), [])
                    if result.returncode == 0:
                        self.assertEqual(result.stdout, b"")
                        self.assertIn(self.read(), self.clock.bulletins())
                        continue
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertRegex(result.stdout, b"^" + REPORT_FORM + b"$")
                    # Once the rename is done the new bulletin stands; a failure to make it
                    # durable is still reported.
                    after_rename = position > renamed
                    self.assertIn(self.read(), self.clock.bulletins() if after_rename else {OLD_BULLETIN})


if __name__ == "__main__":
    unittest.main()
