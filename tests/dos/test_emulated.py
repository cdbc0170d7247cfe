# SPDX-License-Identifier: ISC
"""KORVANEL.COM under an emulated DOS that fails the calls DOSBox never fails: each step of the
replace, and hardware errors through the program's INT 24h handler on DOS 2.x and 3.x; and
Ctrl-Break, which DOSBox cannot send."""

import os
import re
import unittest

from bulletin_cases import bulletin, edge_dates
from emulated_dos import CTRL_BREAK, TEMPORARY, Dos
from harness import SIGN_OFF, report

with open(os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM"), "rb") as _f:
    PROGRAM = _f.read()
OLD = b" \r\n An old bulletin\r\n Somewhere Else BBS (802) 555-0199\r\n"
VERSIONS = {"DOS 3.30": (3, 30), "DOS 2.10": (2, 10)}
ACCESS = "Path/File access error"
WHOLE_OLD = {"QUOTES.BBS": OLD}


# fault: (message, location, the files left: WHOLE_OLD, or the new bulletin under that name[, the
# first DOS version that makes the call]).
CASES = {
    # A call without a carry to fail with: only the handler's note tells.
    ("free space", None, ("critical", 0x02)): ("Disk not ready", "00A0", WHOLE_OLD),
    # No room in the root directory: DOSBox says not found, DOS denied; and no room for the new
    # name, which DOSBox's rename takes.
    ("create", None, ("error", 0x02)): ("Too many files", "0050", WHOLE_OLD),
    ("create", None, ("error", 0x05)): ("Too many files", "0050", WHOLE_OLD),
    ("rename", None, ("error", 0x02)): ("Too many files", "0090", WHOLE_OLD),
    ("rename", "KORVANEL.TMP", ("error", 0x02)): ("Too many files", "0090", "KORVANEL.TMP"),
    ("write", None, ("short",)): ("Disk full", "0060", WHOLE_OLD),
    ("write", None, ("critical", 0x00)): ("Permission denied", "0060", WHOLE_OLD),  # protected
    ("write", None, ("critical", 0x02)): ("Disk not ready", "0060", WHOLE_OLD),
    ("write", None, ("critical", 0x0A)): ("Device fault", "0060", WHOLE_OLD),
    ("close", TEMPORARY, ("critical", 0x0C)): ("Device I/O error", "0080", WHOLE_OLD),
    ("read", None, ("critical", 0x0B)): ("Device I/O error", "00D0", WHOLE_OLD),
    ("rename", None, ("error", 0x05)): (ACCESS, "0090", WHOLE_OLD),
    ("delete", "QUOTES.BBS", ("error", 0x05)): (ACCESS, "0090", WHOLE_OLD),
    # After the delete the new bulletin is the only one: it stays, under the name the next run
    # knows.
    ("rename", "KORVANEL.TMP", ("error", 0x05)): (ACCESS, "0090", "KORVANEL.TMP"),
    ("rename", "KORVANEL.TMP", ("critical", 0x0A)): ("Device fault", "0090", "KORVANEL.TMP"),
    # Another program holds it under SHARE, which DOS 2.x does not have.
    ("open", "QUOTES.BBS", ("error", 0x20)): ("Permission denied", "0030", WHOLE_OLD, (3, 0)),
}


class FailedCalls(unittest.TestCase):
    def test_each_failure_reported_and_the_bulletin_kept(self):
        new = Dos({}).run(PROGRAM).files["QUOTES.BBS"]
        for version, number in VERSIONS.items():
            for (call, name, effect), (message, location, left, *since) in CASES.items():
                if since and number < since[0]:
                    continue
                with self.subTest(version=version, call=call, name=name, effect=effect):
                    dos = Dos(WHOLE_OLD, version=number, faults={(call, name): effect})
                    dos.run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (1, report(message, location)))
                    self.assertEqual(dos.files, left if isinstance(left, dict) else {left: new})
                    self.assertEqual(dos.handles, {})
                    # DOS 3.0 and later are answered Fail; DOS 2.x's handler never returns to it.
                    critical = effect[0] == "critical"
                    self.assertEqual(dos.answers, [3] if critical and number >= (3, 0) else [])

    def test_a_cut_off_runs_bulletin_outlives_a_failed_rename(self):
        # A run cut off after its delete left the only bulletin as KORVANEL.TMP; this run's
        # rename fails, and that one must still be there.
        left = {"KORVANEL.TMP": OLD}
        for version, number in VERSIONS.items():
            for effect in (("error", 0x05), ("critical", 0x0A)):
                with self.subTest(version=version, effect=effect):
                    dos = Dos(left, version=number, faults={("rename", TEMPORARY): effect})
                    dos.run(PROGRAM)
                    self.assertEqual(dos.exit_code, 1)
                    self.assertEqual(dos.files, left)
        dos = Dos(left).run(PROGRAM)
        self.assertEqual((dos.exit_code, list(dos.files)), (0, ["QUOTES.BBS"]))

    def test_a_refused_create_in_a_directory_that_grows(self):
        # Only the root directory can be full: elsewhere the drive refused to write.
        for version, number in VERSIONS.items():
            for code in (0x02, 0x05):
                with self.subTest(version=version, code=code):
                    dos = Dos(WHOLE_OLD, version=number, in_root=False,
                              faults={("create", None): ("error", code)}).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output),
                                     (1, report("Permission denied", "0050")))
                    self.assertEqual(dos.files, WHOLE_OLD)


class NamesOfItsOwn(unittest.TestCase):
    """On DOS 3.0 and later the program writes under a name of its own pattern that nothing has,
    and never writes over or removes what has one; this DOS's clock gives the same names in every
    run."""

    def test_a_taken_name_is_passed_over(self):
        first = Dos(WHOLE_OLD).run(PROGRAM)
        new = first.files["QUOTES.BBS"]
        self.assertRegex(first.created[0], r"^KV[0-9A-Z]{6}\.NEW$")
        name = first.created[0]
        for kind, attributes in (("a file", 0x00), ("a read-only file", 0x01),
                                 ("a hidden file", 0x02), ("a directory", 0x10)):
            with self.subTest(kind):
                dos = Dos({**WHOLE_OLD, name: b"theirs"}, attributes={name: attributes})
                dos.run(PROGRAM)
                self.assertEqual(dos.exit_code, 0)
                self.assertEqual(dos.files, {"QUOTES.BBS": new, name: b"theirs"})
                self.assertEqual(len(dos.created), 1)
                self.assertRegex(dos.created[0], r"^KV[0-9A-Z]{6}\.NEW$")
                self.assertNotEqual(dos.created[0], name)
        with self.subTest("taken between the look and the create"):
            dos = Dos(WHOLE_OLD, faults={("create", None): ("error", 0x50)}).run(PROGRAM)
            self.assertEqual((dos.exit_code, dos.files), (0, {"QUOTES.BBS": new}))
            self.assertNotIn(name, dos.created)


class CtrlBreak(unittest.TestCase):
    def test_at_the_prompt_it_is_the_key(self):
        # Read-only: refused, at the console. Ctrl-Break well after the pause ends the wait, and
        # the program ends by itself, with DOS's own handler back: the batch file goes on.
        prompt = b"\r\nHit any key to return to system\r\n"
        for version, number in VERSIONS.items():
            with self.subTest(version=version):
                dos = Dos(WHOLE_OLD, version=number, attributes={"QUOTES.BBS": 0x01},
                          console=True, ctrl_break_tick=20).run(PROGRAM)
                self.assertEqual((dos.exit_code, dos.output), (1, report(ACCESS, "0010") + prompt))
                self.assertGreaterEqual(dos.ticks, 20)
                self.assertEqual(dos.vectors[0x23], (0, 0))

    def test_during_the_replace_it_is_held(self):
        # Pressed at a call of the replace, it ends the run once the replace is done (the new
        # bulletin) or undone (the old one), never with a file of the program's left over.
        # Before the replace, DOS's own handler ends the run with nothing written.
        undone = {("rename", None): ("error", 0x05)}
        for version, number in VERSIONS.items():
            new = Dos({}, version=number).run(PROGRAM).files["QUOTES.BBS"]
            for (call, name), more, exit_code, left in (
                    (("free space", None), {}, CTRL_BREAK, WHOLE_OLD),
                    (("create", None), {}, 1, {"QUOTES.BBS": new}),
                    (("write", TEMPORARY), {}, 1, {"QUOTES.BBS": new}),
                    (("rename", None), {}, 1, {"QUOTES.BBS": new}),
                    (("delete", "QUOTES.BBS"), {}, 1, {"QUOTES.BBS": new}),
                    (("write", TEMPORARY), undone, 1, WHOLE_OLD)):
                with self.subTest(version=version, call=call, name=name, undone=bool(more)):
                    dos = Dos(WHOLE_OLD, version=number,
                              faults={(call, name): CTRL_BREAK, **more}).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (exit_code, b""))
                    self.assertEqual((dos.files, dos.handles), (left, {}))


class Kvbrand(unittest.TestCase):
    """KVBRAND.COM branding KORVANEL.COM in place, with each of its file calls failed in turn: the
    program is the old one or the new one, whole (for a moment after the old one's delete, under
    the name KVBRAND.TMP), nothing else is left, and the failure is said in one line."""

    TAIL = b' "Dos Board" "(907) 555-0172" KORVANEL.COM'

    def setUp(self):
        with open(os.path.join(os.environ["KORVANEL_DOS_DIR"], "KVBRAND.COM"), "rb") as f:
            self.tool = f.read()
        clean = Dos({"KORVANEL.COM": PROGRAM}).run(self.tool, self.TAIL)
        self.assertEqual((clean.exit_code, clean.errors), (0, b""))
        self.new = clean.files["KORVANEL.COM"]
        self.assertNotEqual(self.new, PROGRAM)
        self.calls = clean.log

    def test_each_call_failed(self):
        for version, number in VERSIONS.items():
            for call_number, call, names in self.calls:
                # The free-space call has no carry to fail with.
                effects = [("critical", 0x0C)] if call == "free space" else [("error", 0x05),
                                                                           ("critical", 0x0C)]
                if call == "write":
                    effects.append(("short",))
                for effect in effects:
                    with self.subTest(version=version, call=call, names=names, effect=effect):
                        dos = Dos({"KORVANEL.COM": PROGRAM}, version=number,
                                  faults={call_number: effect}).run(self.tool, self.TAIL)
                        # A failed close may leave a handle for DOS to close at the end, but
                        # never one of a file that is gone.
                        self.assertLessEqual({name for name, _ in dos.handles.values()},
                                             set(dos.files))
                        self.assertEqual(dos.output, b"")
                        if dos.exit_code == 0:
                            self.assertEqual((dos.errors, dos.files),
                                             (b"", {"KORVANEL.COM": self.new}))
                            continue
                        self.assertEqual(dos.exit_code, 1)
                        self.assertRegex(dos.errors, rb"^KVBRAND: KORVANEL\.COM: [^\r\n]+\r\n$")
                        self.assertIn(dos.files, [{"KORVANEL.COM": PROGRAM},
                                                  {"KVBRAND.TMP": self.new},
                                                  {"KORVANEL.COM": self.new}])

    def test_a_disk_without_room_for_the_program_is_refused_before_anything_is_written(self):
        # 512-byte clusters: one short of the program and its directory entry.
        room = (len(PROGRAM) + 511) // 512 + 1
        dos = Dos({"KORVANEL.COM": PROGRAM}, free_clusters=room - 1).run(self.tool, self.TAIL)
        self.assertEqual((dos.exit_code, dos.errors),
                         (1, b"KVBRAND: KORVANEL.COM: cannot get its folder ready for a new file:"
                             b" the disk is full\r\n"))
        self.assertEqual((dos.files, dos.created), ({"KORVANEL.COM": PROGRAM}, []))
        dos = Dos({"KORVANEL.COM": PROGRAM}, free_clusters=room).run(self.tool, self.TAIL)
        self.assertEqual((dos.exit_code, dos.files), (0, {"KORVANEL.COM": self.new}))

    def test_held_ctrl_break_ends_it_once_the_program_is_whole(self):
        for call_number, call, _ in self.calls:
            with self.subTest(call=call, number=call_number):
                dos = Dos({"KORVANEL.COM": PROGRAM},
                          faults={call_number: CTRL_BREAK}).run(self.tool, self.TAIL)
                self.assertIn(dos.files, [{"KORVANEL.COM": PROGRAM}, {"KORVANEL.COM": self.new}])
                # Before the replace, DOS's own handler ends it, and closes what is open.
                if dos.exit_code != CTRL_BREAK:
                    self.assertEqual((dos.exit_code, dos.handles), (1, {}))


class Dates(unittest.TestCase):
    def test_each_edge_date_a_dos_clock_can_give(self):
        for date in edge_dates(1980, 2099):
            with self.subTest(date=date):
                dos = Dos({}, date=date.ymd).run(PROGRAM)
                self.assertEqual(dos.exit_code, 0)
                self.assertEqual(dos.files, {"QUOTES.BBS": bulletin(*date.ymd, SIGN_OFF)})


if __name__ == "__main__":
    unittest.main()
