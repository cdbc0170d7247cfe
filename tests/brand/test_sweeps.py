# SPDX-License-Identifier: ISC
"""Every system call of korvanel-brand branding a program in place, killed, interrupted or failed
in turn: the program is always the old one or the new one, whole, with its mode; a catchable end
leaves nothing beside it, and a failure is said on standard error."""

import collections
import os
import re
import shutil
import signal
import stat
import tempfile
import unittest

from harness import injected, run, trace

ARGS = ("Sweep Board", "(907) 555-0172", "korvanel")
TEMPORARY = re.compile(r"korvanel\.tmp\.[A-Za-z0-9]{6}")
REFUSAL = re.compile(rb"korvanel-brand: korvanel: [^\n]+\n")
# A package query that fails is said, and the program branded all the same.
WARNING = re.compile(rb"korvanel-brand: korvanel: warning: [^\n]+: branded as any other file\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def setUpModule():
    global BRAND, KORVANEL  # the suite's programs: importing the module reads no setting
    BRAND = os.environ["KORVANEL_BRAND"]
    KORVANEL = os.environ["KORVANEL"]


class Sweeps(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="korvanel-brand-sweep-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.program = os.path.join(self.dir, "korvanel")
        self.old = read(KORVANEL)
        made = os.path.join(self.dir, "made")
        shutil.copy(KORVANEL, made)
        result = run(self.dir, program=BRAND, args=(*ARGS[:2], "-o", "new", "made"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.new = read(os.path.join(self.dir, "new"))
        for name in ("made", "new"):
            os.unlink(os.path.join(self.dir, name))
        self.put_old()

    def put_old(self):
        with open(self.program, "wb") as f:
            f.write(self.old)
        os.chmod(self.program, 0o751)

    def brand(self, wrap):
        return run(self.dir, program=BRAND, args=ARGS, wrap=wrap)

    def calls(self, *extra):
        """(name, its when= number, whether the program's name is already taken by the new
        one) for each call from the tool's first touch of the program on."""
        calls = trace(self.dir, program=BRAND, args=ARGS, wrap_extra=extra)
        self.put_old()
        # Not the memory maps a runtime makes (under the sanitizers): they cannot fail this way.
        memory = {name for name, _ in trace(self.dir, program=BRAND, args=ARGS,
                                            wrap_extra=("-e", "trace=%memory"))} if extra else set()
        self.put_old()
        calls = [call for call in calls if call[0] not in memory]
        start = next(i for i, (name, line) in enumerate(calls)
                     if name != "execve" and '"korvanel"' in line)
        renamed = next(i for i, (name, _) in enumerate(calls) if name.startswith("rename"))
        seen = collections.Counter()
        swept = []
        for position, (name, _) in enumerate(calls):
            seen[name] += 1
            if position >= start:
                swept.append((name, seen[name], position > renamed))
        return swept

    def assert_whole(self, moved=None):
        """The old program or the new one (only the new one once MOVED, only the old one before),
        with its mode; returns what is left beside it."""
        kept = read(self.program)
        self.assertIn(kept, {self.old, self.new} if moved is None else
                      {self.new if moved else self.old})
        self.assertEqual(stat.S_IMODE(os.stat(self.program).st_mode), 0o751)
        return sorted(name for name in os.listdir(self.dir) if name != "korvanel")

    def test_kill_at_every_call_leaves_the_old_or_the_new_program(self):
        for name, when, _ in self.calls():
            with self.subTest(call=name, when=when):
                self.brand(injected(name, when, "signal=KILL"))
                left = self.assert_whole()
                self.assertLessEqual(len(left), 1, left)
                for leftover in left:
                    self.assertRegex(leftover, TEMPORARY)
                    os.unlink(os.path.join(self.dir, leftover))
                self.put_old()

    def test_a_signal_that_can_be_caught_leaves_nothing_beside_it(self):
        log = os.path.join(self.enterContext(tempfile.TemporaryDirectory()), "calls")
        for signal_name in ("TERM", "INT", "HUP"):
            for name, when, _ in self.calls():
                if name == "exit_group":  # the tool has ended already
                    continue
                with self.subTest(signal=signal_name, call=name, when=when):
                    result = self.brand(injected(name, when, f"signal={signal_name}", log))
                    self.assertEqual(self.assert_whole(), [])
                    with open(log) as f:
                        sent = f"--- SIG{signal_name} " in f.read()
                    if sent or result.returncode != 0:
                        self.assertEqual(result.returncode, -signal.Signals["SIG" + signal_name])
                    self.put_old()

    def test_error_at_every_file_call_is_said_or_harmless(self):
        for name, when, moved in self.calls("-e", "trace=%file,%desc"):
            faults = ["error=EIO"]
            if name.startswith(("write", "fsync")):
                faults.append("error=ENOSPC")
            for fault in faults:
                with self.subTest(call=name, when=when, fault=fault):
                    result = self.brand(injected(name, when, fault))
                    if result.returncode == 0:
                        self.assertRegex(result.stderr, b"^(" + WARNING.pattern + b")?$")
                        self.assertEqual(self.assert_whole(moved=True), [])
                    else:
                        # Said in one whole line; once the move is done the new program stands.
                        self.assertEqual(result.returncode, 1)
                        self.assertRegex(result.stderr, b"^" + REFUSAL.pattern + b"$")
                        self.assertEqual(self.assert_whole(moved=moved), [])
                    self.put_old()


if __name__ == "__main__":
    unittest.main()
