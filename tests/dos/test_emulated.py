# SPDX-License-Identifier: ISC
"""KORVANEL.COM under an emulated DOS that fails the calls DOSBox never fails: each step of the
replace, and hardware errors through the program's INT 24h handler on DOS 2.x and 3.x; and
Ctrl-Break, which DOSBox cannot send."""

import os
import re
import unittest

from bulletin_cases import bulletin, edge_dates
from emulated_dos import CTRL_BREAK, OTHER_RUN, TEMPORARY, Dos
import harness
from harness import BRAND_USAGE_ERRORS, report

OLD = b" \r\n An old bulletin\r\n Somewhere Else BBS (802) 555-0199\r\n"
VERSIONS = {"DOS 3.30": (3, 30), "DOS 2.10": (2, 10)}
ACCESS = "Path/File access error"
WHOLE_OLD = {"QUOTES.BBS": OLD}
# A rename refused "access denied" with the new name free at every try: once is another node's
# run taking that name away as DOSBox looked, and is tried again.
DENIED_EVERY_TRY = (("error", 0x05),) * 3


# fault: (message, location, the files left[, the first DOS version that makes the call]). The
# replace's renames: the old bulletin set aside (from QUOTES.BBS), the new one moved in (from a
# name of the run's own), and the old one put back where that fails.
CASES = {
    # A call without a carry to fail with: only the handler's note tells.
    ("free space", None, ("critical", 0x02)): ("Disk not ready", "00A0", WHOLE_OLD),
    # No room in the root directory: DOSBox says not found, DOS denied. (No room for a renamed
    # file's new name, which DOSBox's rename takes, fails every try: the DOSBox tests stage it.)
    ("create", None, ("error", 0x02)): ("Too many files", "0050", WHOLE_OLD),
    ("create", None, ("error", 0x05)): ("Too many files", "0050", WHOLE_OLD),
    ("write", None, ("short",)): ("Disk full", "0060", WHOLE_OLD),
    ("write", None, ("critical", 0x00)): ("Permission denied", "0060", WHOLE_OLD),  # protected
    ("write", None, ("critical", 0x02)): ("Disk not ready", "0060", WHOLE_OLD),
    ("write", None, ("critical", 0x0A)): ("Device fault", "0060", WHOLE_OLD),
    ("close", TEMPORARY, ("critical", 0x0C)): ("Device I/O error", "0080", WHOLE_OLD),
    ("read", None, ("critical", 0x0B)): ("Device I/O error", "00D0", WHOLE_OLD),
    # Refused with the new name free, and so at every try: read as a create refused so is, here
    # for want of a root directory entry. The old bulletin stays, or is put back once set aside.
    ("rename", "QUOTES.BBS", DENIED_EVERY_TRY): ("Too many files", "0090", WHOLE_OLD),
    ("rename", TEMPORARY, DENIED_EVERY_TRY): ("Too many files", "0090", WHOLE_OLD),
    ("rename", "QUOTES.BBS", ("critical", 0x0A)): ("Device fault", "0090", WHOLE_OLD),
    ("rename", TEMPORARY, ("critical", 0x0A)): ("Device fault", "0090", WHOLE_OLD),
    # Another program holds it under SHARE, which DOS 2.x does not have.
    ("open", "QUOTES.BBS", ("error", 0x20)): ("Permission denied", "0030", WHOLE_OLD, (3, 0)),
}


def setUpModule():
    global PROGRAM  # the bytes of KORVANEL.COM, read when the tests run: importing reads nothing
    with open(os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM"), "rb") as f:
        PROGRAM = f.read()


class FailedCalls(unittest.TestCase):
    def test_each_failure_reported_and_the_bulletin_kept(self):
        for version, number in VERSIONS.items():
            for (call, name, effect), (message, location, left, *since) in CASES.items():
                if since and number < since[0]:
                    continue
                with self.subTest(version=version, call=call, name=name, effect=effect):
                    fault = list(effect) if isinstance(effect[0], tuple) else effect
                    dos = Dos(WHOLE_OLD, version=number, faults={(call, name): fault})
                    dos.run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (1, report(message, location)))
                    self.assertEqual(dos.files, left)
                    self.assertEqual(dos.handles, {})
                    # DOS 3.0 and later are answered Fail; DOS 2.x's handler never returns to it.
                    critical = effect[0] == "critical"
                    self.assertEqual(dos.answers, [3] if critical and number >= (3, 0) else [])

    def test_the_old_bulletin_kept_where_it_cannot_be_put_back(self):
        # The move and the way back both refused: the old bulletin whole under the run's .OLD
        # name, which the report's sysop finds beside no QUOTES.BBS.
        name = Dos(WHOLE_OLD).run(PROGRAM).created[0]
        aside = name[:-3] + "OLD"
        dos = Dos(WHOLE_OLD, faults={("rename", name): list(DENIED_EVERY_TRY),
                                     ("rename", aside): ("critical", 0x0A)}).run(PROGRAM)
        self.assertEqual((dos.exit_code, dos.output), (1, report("Too many files", "0090")))
        self.assertEqual(dos.files, {aside: OLD})

    def test_a_refused_create_in_a_directory_that_grows(self):
        # Only the root directory can be full: elsewhere the drive refused to write. So for a
        # rename refused at every try.
        for version, number in VERSIONS.items():
            for (call, name), fault, location in (
                    (("create", None), ("error", 0x02), "0050"),
                    (("create", None), ("error", 0x05), "0050"),
                    (("rename", TEMPORARY), list(DENIED_EVERY_TRY), "0090")):
                with self.subTest(version=version, call=call, fault=fault):
                    dos = Dos(WHOLE_OLD, version=number, in_root=False,
                              faults={(call, name): fault}).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output),
                                     (1, report("Permission denied", location)))
                    self.assertEqual(dos.files, WHOLE_OLD)


class NamesOfItsOwn(unittest.TestCase):
    """The program writes under names of its own pattern that nothing has, .NEW and .OLD of one
    draw, and never writes over or removes what has one; this DOS's clock gives the same names in
    every run."""

    def test_a_taken_name_is_passed_over(self):
        first = Dos(WHOLE_OLD).run(PROGRAM)
        new = first.files["QUOTES.BBS"]
        self.assertRegex(first.created[0], r"^KV[0-9A-Z]{6}\.NEW$")
        drawn = first.created[0]
        for kind, name, attributes in (
                ("a file", drawn, 0x00), ("a read-only file", drawn, 0x01),
                ("a hidden file", drawn, 0x02), ("a directory", drawn, 0x10),
                ("the old one's name", drawn[:-3] + "OLD", 0x00)):
            with self.subTest(kind):
                dos = Dos({**WHOLE_OLD, name: b"theirs"}, attributes={name: attributes})
                dos.run(PROGRAM)
                self.assertEqual(dos.exit_code, 0)
                self.assertEqual(dos.files, {"QUOTES.BBS": new, name: b"theirs"})
                self.assertEqual(len(dos.created), 1)
                self.assertRegex(dos.created[0], r"^KV[0-9A-Z]{6}\.NEW$")
                self.assertNotEqual(dos.created[0], drawn)
        with self.subTest("taken between the look and the create"):
            dos = Dos(WHOLE_OLD, faults={("create", None): ("error", 0x50)}).run(PROGRAM)
            self.assertEqual((dos.exit_code, dos.files), (0, {"QUOTES.BBS": new}))
            self.assertNotIn(drawn, dos.created)

    def test_names_differ_where_the_clock_or_the_environment_does(self):
        # Nodes started together tell their names apart only by what differs between them: the
        # time of day a run starts at, and each node's own variables.
        for what, settings in (
                ("the clock", [{"time": (10, minute, 0)} for minute in range(3)]),
                ("the clock's seconds", [{"time": (23, 59, second)} for second in range(3)]),
                ("the environment", [{"environment": [f"NODE={node}"]} for node in (1, 2, 3)]),
                ("a variable more", [{}, {"environment": ["PATH=C:\\"]},
                                     {"environment": ["PATH=C:\\", "NODE=1"]}])):
            with self.subTest(differs=what):
                drawn = [Dos(WHOLE_OLD, **setting).run(PROGRAM).created for setting in settings]
                self.assertEqual([len(names) for names in drawn], [1, 1, 1])
                self.assertEqual(len({names[0] for names in drawn}), 3, drawn)


class AnotherNode(unittest.TestCase):
    """Another node's run on the same folder, between two calls of this one: neither removes what
    the other put in place, and a refusal that comes of it is no failure."""

    def test_each_move_of_the_other_run(self):
        theirs = b" \r\n Tonight's, from the other node\r\n Somewhere Else BBS (802) 555-0199\r\n"
        for version, number in VERSIONS.items():
            first = Dos(WHOLE_OLD, version=number).run(PROGRAM)
            new, drawn = first.files["QUOTES.BBS"], first.created[0]
            for what, at, change, left in (
                    # It set the old bulletin aside first: this run's own goes in.
                    ("set aside", ("rename", "QUOTES.BBS"),
                     {"QUOTES.BBS": None, "KVOTHER0.OLD": OLD},
                     {"QUOTES.BBS": new, "KVOTHER0.OLD": OLD}),
                    # It moved its own in after this run set the old one aside: that one stays.
                    ("moved in", ("rename", TEMPORARY), {"QUOTES.BBS": theirs},
                     {"QUOTES.BBS": theirs}),
                    # It drew the same name, and moved the one file both wrote in first: at the
                    # move, or before this run could read it back.
                    ("drew the same name, read back", ("open", TEMPORARY),
                     {drawn: None, "QUOTES.BBS": new}, {"QUOTES.BBS": new}),
                    ("drew the same name", ("rename", TEMPORARY), {drawn: None, "QUOTES.BBS": new},
                     {"QUOTES.BBS": new}),
                    # Refused "not found" with the file there, as DOSBox refuses a rename whose
                    # file another node's run put in place after DOSBox looked: tried again.
                    ("put in place as DOSBox looked", ("rename", "QUOTES.BBS"), ("error", 0x02),
                     {"QUOTES.BBS": new}),
                    # Both, before this run's first rename.
                    ("replaced", ("rename", "QUOTES.BBS"), {"QUOTES.BBS": theirs},
                     {"QUOTES.BBS": new}),
                    # It set the old one aside as this run looked for another program's lock.
                    ("set aside at the look", ("open", "QUOTES.BBS"),
                     {"QUOTES.BBS": None, "KVOTHER0.OLD": OLD},
                     {"QUOTES.BBS": new, "KVOTHER0.OLD": OLD}),
                    # Its new file, under a name of its own, is not this run's to touch.
                    ("writing", ("create", None), {"KVOTHER0.NEW": theirs},
                     {"QUOTES.BBS": new, "KVOTHER0.NEW": theirs})):
                if at == ("open", "QUOTES.BBS") and number < (3, 0):
                    continue  # no lock to look for without SHARE
                with self.subTest(version=version, other_run=what):
                    fault = change if isinstance(change, tuple) else (OTHER_RUN, change)
                    dos = Dos(WHOLE_OLD, version=number, faults={at: fault}).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (0, b""))
                    self.assertEqual((dos.files, dos.handles), (left, {}))

    def test_a_third_nodes_run_too(self):
        # Between DOSBox's look and its rename, or this run's look after a refusal, a third
        # node's run moves the bulletin: the refusal tells nothing true of the folder then.
        for version, number in VERSIONS.items():
            first = Dos(WHOLE_OLD, version=number).run(PROGRAM)
            new, drawn = first.files["QUOTES.BBS"], first.created[0]
            aside = drawn[:-3] + "OLD"
            for what, faults, left in (
                    # DOSBox found another run's bulletin in place, and a third set it aside
                    # before this run looked: the name is free, so tried again.
                    ("moved in, then set aside", {("rename", TEMPORARY): ("error", 0x05)},
                     {"QUOTES.BBS": new}),
                    # So for the old bulletin, where the .OLD name was taken and is free again.
                    ("set aside, as the .OLD name freed", {("rename", "QUOTES.BBS"):
                                                           ("error", 0x05)},
                     {"QUOTES.BBS": new}),
                    # A run that drew the same name set the old one aside and moved the one
                    # file both wrote in; a third run set that aside and has yet to move its
                    # own in.
                    ("drew the same name, and a third is between its renames",
                     {("rename", "QUOTES.BBS"): (OTHER_RUN, {"QUOTES.BBS": None, aside: OLD}),
                      ("rename", drawn): (OTHER_RUN, {drawn: None, aside: None,
                                                      "KVOTHER0.OLD": new})},
                     {"KVOTHER0.OLD": new})):
                with self.subTest(version=version, other_runs=what):
                    dos = Dos(WHOLE_OLD, version=number, faults=faults).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (0, b""))
                    self.assertEqual((dos.files, dos.handles), (left, {}))

    def test_its_file_removed_by_another_program(self):
        # Gone, and the bulletin in place then not its own: the run says what happened, with the
        # old one put back where the move had set it aside, and never set aside where the file
        # was gone before it could be read back.
        for version, number in VERSIONS.items():
            drawn = Dos(WHOLE_OLD, version=number).run(PROGRAM).created[0]
            for call, message, location in (("rename", "File not found", "0090"),
                                             ("open", ACCESS, "00D0")):
                with self.subTest(version=version, removed_at=call):
                    dos = Dos(WHOLE_OLD, version=number,
                              faults={(call, drawn): (OTHER_RUN, {drawn: None})}).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (1, report(message, location)))
                    self.assertEqual(dos.files, WHOLE_OLD)
                    if call == "open":
                        self.assertNotIn("rename", [logged for _, logged, _ in dos.log])

    def test_a_leftover_that_may_share_the_bulletins_clusters(self):
        # A rename cut off on a FAT disk leaves two entries of one size, date and time on one
        # chain: the old bulletin set aside is kept then, and so is the leftover. A file of the
        # program's names that differs is no such twin.
        for version, number in VERSIONS.items():
            for leftover, data, kept in (("KVCUTOFF.NEW", OLD, True), ("KORVANEL.TMP", OLD, True),
                                         ("KVCUTOFF.NEW", OLD[:-1], False),
                                         ("ELSEWHER.NEW", OLD, False)):
                with self.subTest(version=version, leftover=leftover, kept=kept):
                    dos = Dos({**WHOLE_OLD, leftover: data}, version=number).run(PROGRAM)
                    self.assertEqual(dos.exit_code, 0)
                    aside = dos.created[0][:-3] + "OLD"
                    self.assertEqual(dos.files.get(aside), OLD if kept else None)
                    self.assertEqual(dos.files[leftover], data)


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
        # Pressed at a call of the replace, it is held until the replace is done, and the run
        # ends as it went: ERRORLEVEL 0 with the new bulletin, or the report and 1 with the old
        # one; never with a file of the program's left over. Before the replace, DOS's own
        # handler ends the run with nothing written.
        undone = {("rename", "QUOTES.BBS"): list(DENIED_EVERY_TRY)}
        for version, number in VERSIONS.items():
            new = Dos({}, version=number).run(PROGRAM).files["QUOTES.BBS"]
            done = (0, b"", {"QUOTES.BBS": new})
            for (call, name), more, (exit_code, output, left) in (
                    (("free space", None), {}, (CTRL_BREAK, b"", WHOLE_OLD)),
                    (("create", None), {}, done),
                    (("write", TEMPORARY), {}, done),
                    (("commit", TEMPORARY), {}, done),  # DOS 3.30 and later
                    (("close", TEMPORARY), {}, done),
                    (("read", TEMPORARY), {}, done),
                    (("rename", "QUOTES.BBS"), {}, done),
                    (("rename", TEMPORARY), {}, done),
                    (("delete", TEMPORARY), {}, done),
                    (("write", TEMPORARY), undone,
                     (1, report("Too many files", "0090"), WHOLE_OLD))):
                with self.subTest(version=version, call=call, name=name, undone=bool(more)):
                    dos = Dos(WHOLE_OLD, version=number,
                              faults={(call, name): CTRL_BREAK, **more}).run(PROGRAM)
                    self.assertEqual((dos.exit_code, dos.output), (exit_code, output))
                    self.assertEqual((dos.files, dos.handles), (left, {}))


class Kvbrand(unittest.TestCase):
    """KVBRAND.COM branding KORVANEL.COM in place, with each of its file calls failed in turn: the
    program is the old one or the new one, whole, nothing else is left but the old one set aside
    where its delete failed after the new one was in place, and the failure is said in one
    line."""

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
                            aside = {name: PROGRAM for name in dos.files if name.endswith(".OLD")}
                            self.assertEqual((dos.errors, dos.files),
                                             (b"", {"KORVANEL.COM": self.new, **aside}))
                            if aside:  # the call of that number in this DOS's run
                                failed = next(c for n, c, _ in dos.log if n == call_number)
                                self.assertEqual(failed, "delete")
                            continue
                        self.assertEqual(dos.exit_code, 1)
                        self.assertRegex(dos.errors, rb"^KVBRAND: KORVANEL\.COM: [^\r\n]+\r\n$")
                        self.assertEqual(dos.files, {"KORVANEL.COM": PROGRAM})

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

    def test_held_ctrl_break_waits_for_the_program_to_be_whole(self):
        for call_number, call, _ in self.calls:
            with self.subTest(call=call, number=call_number):
                dos = Dos({"KORVANEL.COM": PROGRAM},
                          faults={call_number: CTRL_BREAK}).run(self.tool, self.TAIL)
                # Before the replace, DOS's own handler ends it, and closes what is open; held
                # through the replace, it leaves the status to what was done.
                if dos.exit_code == CTRL_BREAK:
                    self.assertEqual(dos.files, {"KORVANEL.COM": PROGRAM})
                else:
                    self.assertEqual((dos.exit_code, dos.files, dos.handles),
                                     (0, {"KORVANEL.COM": self.new}, {}))


class Dates(unittest.TestCase):
    def test_each_edge_date_a_dos_clock_can_give(self):
        for date in edge_dates(1980, 2099):
            with self.subTest(date=date):
                dos = Dos({}, date=date.ymd).run(PROGRAM)
                self.assertEqual(dos.exit_code, 0)
                self.assertEqual(dos.files, {"QUOTES.BBS": bulletin(*date.ymd, harness.SIGN_OFF)})


class KvbrandUsageErrors(unittest.TestCase):
    """KVBRAND.COM's usage errors, on standard error, which DOSBox's shell cannot redirect: the
    line naming what was wrong, the pointer to its help, exit status 2 and no file touched."""

    def test_each_error_is_named(self):
        with open(os.path.join(os.environ["KORVANEL_DOS_DIR"], "KVBRAND.COM"), "rb") as f:
            tool = f.read()
        for args, line in BRAND_USAGE_ERRORS.items():
            with self.subTest(args=args):
                words = [f'"{a}"' if " " in a else a.replace("PROGRAM", "KORVANEL.COM")
                         for a in args]
                dos = Dos({"KORVANEL.COM": PROGRAM}).run(tool, (" " + " ".join(words)).encode())
                said = line.replace("PROGRAM", "KORVANEL.COM").encode()
                self.assertEqual((dos.exit_code, dos.output, dos.errors),
                                 (2, b"", b"KVBRAND: " + said +
                                  b"\r\nTry 'KVBRAND --help' for more.\r\n"))
                self.assertEqual((dos.files, dos.created), ({"KORVANEL.COM": PROGRAM}, []))



if __name__ == "__main__":
    unittest.main()
