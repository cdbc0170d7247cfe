# SPDX-License-Identifier: ISC
"""KORVANEL.COM, KVBRAND.COM and NIGHTLY.BAT on a real DOS kernel: FreeDOS in QEMU, as it reports
itself (7.10) and as DOS 2.10, 3.30 and 5.00, on FAT12 floppies and FAT16 hard disks. The DOS
tests' table of cases (dos_cases.py) runs here as under DOSBox. One boot runs many cases, each in
a folder of its own or on a disk of its own; two boots at most run at once."""

import concurrent.futures
import dataclasses
import datetime
import os
import re
import time
import unittest

import freedos
from bulletin_cases import edge_dates
from dos_cases import (CASES, DIRECTORY, DISK, LABEL, PROTECTED, REPLACED, linux_bulletin, on,
                       plain, staged)
from harness import OLD_BULLETIN, expected_bulletin, report

DOS = "FreeDOS"
TODAY = datetime.date(2024, 12, 20)
WHEN = datetime.datetime(2024, 12, 20, 10, 0)
RUN = "A:\\KORVANEL.COM >COM1"
BOOTS_AT_ONCE = 2


def skip_without_freedos(test):
    reason = freedos.missing()
    if reason:
        test.skipTest(reason)


def each_version(boot):
    """BOOT(version's setting) for every version, two at a time, by the version's name."""
    with concurrent.futures.ThreadPoolExecutor(BOOTS_AT_ONCE) as pool:
        return dict(zip(freedos.VERSIONS, pool.map(boot, freedos.VERSIONS.values())))


def needs_a_disk(files, fill):
    """Whether a case needs a disk to itself: it fills one, is about its root, or protects it."""
    return fill is not None or LABEL in files.values()


@dataclasses.dataclass
class Placed:
    name: str
    disk: object  # freedos.BoardDisk
    folder: str  # where on it the case runs, "" for the root
    before: dict = None


def stage(disk, folder, files, fill):
    """A case's files in FOLDER of DISK, then what the case fills."""
    prefix = folder + "/" if folder else ""
    if folder:
        disk.make_directory(folder)
    for file, content in files.items():
        if content is DIRECTORY:
            disk.make_directory(prefix + file)
        elif content is LABEL:
            disk.mtools("mlabel", "::" + file)
        elif isinstance(content, tuple):
            disk.put(prefix + file, *content)
        else:
            disk.put(prefix + file, content)
    if fill is DISK:
        disk.fill()
    elif fill is not None and fill is not PROTECTED:
        disk.crowd(disk.root_entries() - len(files) - fill)


# The files a case fills the disk or its root directory with (dosbox.Machine.fill and crowd).
FILLING = re.compile(r"FILLER\.DAT|CROWD\d{3}\.DAT")


def in_folder(state, folder):
    """The entries of STATE in FOLDER, by their names there, but for what the case filled."""
    if not folder:
        return {name: entry for name, entry in state.items()
                if "/" not in name and not FILLING.fullmatch(name)}
    prefix = folder + "/"
    return {name[len(prefix):]: entry for name, entry in state.items()
            if name.startswith(prefix)}


def lay_out(machine, cases):
    """The cases on one boot's disks: those that share a disk in folders of their own on a
    floppy and on a hard disk both; each that needs a disk on one of its own, a floppy where it
    fills one or must be write-protected. Returns the placed cases and those left for a later
    boot."""
    shared = [name for name in cases if not needs_a_disk(*CASES[name][:2])]
    alone = [name for name in cases if needs_a_disk(*CASES[name][:2])]
    placed = []
    if shared:
        for disk in (machine.add_floppy(), machine.add_hard_disk()):
            placed += [Placed(name, disk, f"C{n:02}") for n, name in enumerate(shared)]
    left = []
    for name in alone:
        files, fill = CASES[name][:2]
        floppy_free = not any(disk.kind is freedos.FLOPPY for disk in machine.disks)
        hard_disks = sum(disk.kind is freedos.HARD_DISK for disk in machine.disks)
        if floppy_free and fill in (DISK, PROTECTED):
            disk = machine.add_floppy(write_protected=fill is PROTECTED)
        elif fill is not PROTECTED and hard_disks < 4:
            disk = machine.add_hard_disk()
        else:
            left.append(name)
            continue
        placed.append(Placed(name, disk, ""))
    for case in placed:
        stage(case.disk, case.folder, *CASES[case.name][:2])
        case.before = case.disk.state()
    return placed, left


def table_boot(version):
    """Every case of the table that FreeDOS can stage, in as few boots as the disks allow: each
    case's Result, the disk's state after, and fsck.fat's word on each disk."""
    cases = [name for name, row in CASES.items() if staged(row[2], DOS)]
    found = {}
    while cases:
        machine = freedos.Machine([os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM")])
        try:
            placed, cases = lay_out(machine, cases)
            steps = [freedos.run_step(case.name, RUN, case.disk.letter, "\\" + case.folder,
                                      case.disk.write_protected) for case in placed]
            results = machine.boot(steps, WHEN, version)
            checks = {disk.letter: disk.check_image() for disk in machine.disks}
            for case in placed:
                found[case.name] = (results.get(case.name), in_folder(case.before, case.folder),
                                    in_folder(case.disk.state(), case.folder),
                                    checks[case.disk.letter])
        finally:
            machine.remove()
    return found


class TheTable(unittest.TestCase):
    def test_cases(self):
        skip_without_freedos(self)
        bulletin = expected_bulletin(TODAY)
        for version, found in each_version(table_boot).items():
            for name, (result, before, after, (code, fsck)) in found.items():
                with self.subTest(version=version, case=name):
                    outcome, left = on(CASES[name][2], DOS), CASES[name][3]
                    self.assertIsNotNone(result, "the case's step never ran")
                    if outcome is REPLACED:
                        self.assertEqual((result.errorlevel, result.output), ("0", b""))
                        self.assertEqual(plain(after), {"QUOTES.BBS": ("", bulletin), **left})
                    else:
                        self.assertEqual((result.errorlevel, result.output),
                                         ("1", report(*outcome)))
                        self.assertEqual(after, before)
                    self.assertEqual(code, 0, fsck)


def protected_boot(version):
    """A refused run on a write-protected floppy, and then DOS asked to write out what it
    holds, as the next program to flush or the next boot would."""
    machine = freedos.Machine([os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM")])
    try:
        machine.add_floppy({"QUOTES.BBS": OLD_BULLETIN}, write_protected=True)
        steps = [freedos.run_step("run", RUN, "b", after_flush=True),
                 freedos.Step("flush", ("A:\\FLUSH.COM",), after_flush=True)]
        return machine.boot(steps, WHEN, version)
    finally:
        machine.remove()


class AfterARefusalOnAWriteProtectedFloppy(unittest.TestCase):
    """Nothing is left for DOS to write: a later flush of the drive asks no one at the console
    "Abort, Ignore, Retry, Fail?", which would hold an unattended board."""

    def test_dos_3_and_later(self):
        skip_without_freedos(self)
        for version, setting in freedos.VERSIONS.items():
            if setting != "2.10":
                with self.subTest(version=version):
                    self.assertEqual(protected_boot(setting)["run"].errorlevel, "1")

    def test_dos_2_as_found(self):
        # A fault found: as DOS 2.10, where the program's INT 24h handler returns straight to
        # it (there is no Fail), FreeDOS still holds the directory sector the refused create
        # changed, and the next flush of the drive asks at the console (docs/dos.md). Held here
        # as found, so that a fix shows as this test failing.
        skip_without_freedos(self)
        with self.assertRaises(freedos.DiskErrorPrompt) as asked:
            protected_boot("2.10")
        self.assertIn("write-protection", str(asked.exception))


PROMPT = "Hit any key to return to system"
# QEMU's names: Ctrl-C, and Ctrl with Pause, which a PC keyboard sends as Break.
KEYS = {"Ctrl-C": "ctrl-c", "Ctrl-Break": "ctrl-pause"}


def wait_for_screen(monitor, text):
    """Returns once the screen shows TEXT."""
    deadline = time.monotonic() + freedos.TIME_LIMIT
    while not any(text in line for line in monitor.screen()):
        if time.monotonic() > deadline:
            raise AssertionError(f"the screen never showed {text!r}")
        time.sleep(0.1)


def at_the_console(version, key, when_to_press):
    """A run at the console (no redirection) on B:, KEY pressed once WHEN_TO_PRESS(monitor,
    disk) returns; then the screen through COM1 (SCREEN.COM) and the keys left (KEYLEFT.COM).
    The step's Results and the floppy's files."""
    machine = freedos.Machine([os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM")])
    try:
        disk = machine.add_floppy()
        disk.put("QUOTES.BBS", OLD_BULLETIN, *(["+r"] if when_to_press is at_the_prompt else []))
        disk.writes_a_second = 4  # so that the replace is still under way when the key comes
        steps = [freedos.run_step("run", "A:\\KORVANEL.COM", "b"),
                 freedos.Step("screen", ("A:\\SCREEN.COM >COM1",)),
                 freedos.Step("keys left", ("A:\\KEYLEFT.COM >COM1",))]
        pressed = {}

        def press(_, monitor):
            pressed["before"] = when_to_press(monitor, disk)
            monitor.send(f"sendkey {KEYS[key]}")

        results = machine.boot(steps, WHEN, version, started=press)
        files = {name: data for name, (_, data) in plain(disk.state()).items()}
        return results, files, pressed["before"]
    finally:
        machine.remove()


PAUSE_TICKS = 46  # the prompt's pause, two seconds of the guest's timer, and a margin


def at_the_prompt(monitor, _):
    """Once the prompt's pause, which discards what is typed, is over."""
    wait_for_screen(monitor, PROMPT)
    shown = monitor.ticks()
    deadline = time.monotonic() + freedos.TIME_LIMIT
    while monitor.ticks() - shown < PAUSE_TICKS:
        if time.monotonic() > deadline:
            raise AssertionError("the guest's timer stood still")
        time.sleep(0.1)


def during_the_replace(monitor, disk):
    """Once the run has made its new file: the bulletin on the disk then."""
    deadline = time.monotonic() + freedos.TIME_LIMIT
    while not any(name.endswith(".NEW") for name in disk.volume().files()):
        if time.monotonic() > deadline:
            raise AssertionError("the run never made its new file")
        time.sleep(0.05)
    return disk.volume().files().get("QUOTES.BBS")


class KeysAtTheConsole(unittest.TestCase):
    """Ctrl-C and Ctrl-Break typed at the keyboard, at a run at the console."""

    def test_at_the_prompt_they_end_the_wait(self):
        # A refused run: the report on the screen, the wait ended by the key, ERRORLEVEL 1, the
        # old bulletin whole; the key taken, not left for the next program, and DOS's own
        # Ctrl-C handling back (no "Terminate batch job" asked, the batch file goes on).
        skip_without_freedos(self)
        for version, setting in freedos.VERSIONS.items():
            for key in KEYS:
                with self.subTest(version=version, key=key):
                    results, files, _ = at_the_console(setting, key, at_the_prompt)
                    self.assertEqual(results["run"].errorlevel, "1")
                    screen = results["screen"].output.decode("cp437")
                    self.assertIn("Path/File access error in module KORVANEL at address "
                                  "0C5A:0010", screen)
                    self.assertIn(PROMPT, screen)
                    self.assertNotIn("Terminate batch job", screen)
                    self.assertEqual(results["keys left"].output, b"")
                    self.assertEqual(files, {"QUOTES.BBS": OLD_BULLETIN})

    def test_during_the_replace_they_are_held(self):
        # Typed once the new file is made, on a disk slowed to four writes a second: the run
        # goes on to its end, ERRORLEVEL 0 and the new bulletin, with nothing of its own left,
        # and prints nothing.
        skip_without_freedos(self)
        bulletin = expected_bulletin(TODAY)
        for version, setting in freedos.VERSIONS.items():
            for key in KEYS:
                with self.subTest(version=version, key=key):
                    results, files, before = at_the_console(setting, key, during_the_replace)
                    self.assertEqual(before, OLD_BULLETIN)  # the key came before the replace ended
                    self.assertEqual((results["run"].errorlevel, results["run"].output),
                                     ("0", b""))
                    self.assertNotIn("Terminate batch job",
                                     results["screen"].output.decode("cp437"))
                    self.assertEqual(files, {"QUOTES.BBS": bulletin})


def dates_boot(version):
    """A run on each edge date a DOS clock can give, in a folder of its own on a hard disk, the
    date set by DATE: each date's Result and bulletin."""
    dates = edge_dates(1980, 2099, dear=True)
    machine = freedos.Machine([os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM")])
    try:
        disk = machine.add_hard_disk()
        steps = []
        for n, date in enumerate(dates):
            disk.make_directory(f"D{n:02}")
            day = datetime.date.fromisoformat(date.iso)
            step = freedos.run_step(date.iso, RUN, "c", f"\\D{n:02}")
            steps.append(freedos.Step(date.iso, (f"DATE {freedos.dos_date(day)}",
                                                 "TIME 12:00:00", *step.lines)))
        results = machine.boot(steps, WHEN, version)
        state = disk.state()
        return {date.iso: (results.get(date.iso), state.get(f"D{n:02}/QUOTES.BBS", ("", None))[1])
                for n, date in enumerate(dates)}
    finally:
        machine.remove()


class EdgeDates(unittest.TestCase):
    def test_the_linux_builds_bytes(self):
        skip_without_freedos(self)
        for version, found in each_version(dates_boot).items():
            for iso, (result, bulletin) in found.items():
                with self.subTest(version=version, date=iso):
                    self.assertEqual((result.errorlevel, result.output), ("0", b""))
                    self.assertEqual(bulletin, linux_bulletin(f"{iso} 12:00:00"))


NAME, PHONE = "Northern Lights", "(907) 555-0172"
ZIP_FILES = ("KORVANEL.COM", "KVBRAND.COM", "KVERROR.COM", "NIGHTLY.BAT", "README.TXT")
GONE = b"The display directory C:\\BBS\\GONE is not there.\r\n"
USAGE = b"Give the drive and path: NIGHTLY C: \\BBS\\DISPLAY\r\n"


def install_boot(version):
    """README.TXT's steps as a sysop types them, on a hard disk that holds the zip's files in
    C:\\KORVANEL and the board's C:\\BBS\\DISPLAY: brand, show, the nightly event with its
    folder, with a folder not there and with none. Each step's Result, LAST.LOG after each
    event, and the disk's state."""
    build = os.environ["KORVANEL_DOS_DIR"]
    machine = freedos.Machine()
    try:
        disk = machine.add_hard_disk()
        disk.make_directory("KORVANEL")
        for name in ZIP_FILES:
            with open(os.path.join(build, name), "rb") as f:
                disk.put("KORVANEL/" + name, f.read())
        disk.make_directory("BBS")
        disk.make_directory("BBS/DISPLAY")
        # DOS 2.x comes back from the event by COMMAND /C, DOS 3.30 and later by CALL.
        call = "COMMAND /C" if version == "2.10" else "CALL"
        event = f"{call} C:\\KORVANEL\\NIGHTLY.BAT"
        log = "TYPE C:\\KORVANEL\\LAST.LOG >COM1"
        steps = [freedos.run_step("brand", f'KVBRAND "{NAME}" "{PHONE}" >COM1', "c",
                                  "\\KORVANEL"),
                 freedos.run_step("show", "KVBRAND --show >COM1", "c", "\\KORVANEL"),
                 freedos.run_step("event", f"{event} C: \\BBS\\DISPLAY >NUL", "c"),
                 freedos.Step("log", (log,)),
                 freedos.run_step("bulletin", "TYPE QUOTES.BBS >COM1", "c", "\\BBS\\DISPLAY"),
                 freedos.run_step("no folder", f"{event} C: \\BBS\\GONE >NUL", "c"),
                 freedos.Step("log after no folder", (log,)),
                 freedos.run_step("no arguments", f"{event} >NUL", "c"),
                 freedos.Step("log after no arguments", (log,))]
        results = machine.boot(steps, WHEN, version)
        return results, {name: data for name, (_, data) in disk.state().items()}
    finally:
        machine.remove()


class ReadmeSteps(unittest.TestCase):
    def test_as_a_sysop_types_them(self):
        skip_without_freedos(self)
        sign_off = f" {NAME} BBS {PHONE}\r\n".encode()
        branded = expected_bulletin(TODAY).splitlines(keepends=True)[:2]
        branded = b"".join(branded) + sign_off
        for version, (results, files) in each_version(install_boot).items():
            with self.subTest(version=version):
                self.assertEqual(results["brand"].errorlevel, "0", results["brand"])
                self.assertEqual(results["show"].output, f"{NAME} BBS {PHONE}\r\n".encode())
                self.assertEqual(results["event"].errorlevel, "0")
                self.assertEqual(results["log"].output, b"")
                self.assertEqual(results["bulletin"].output, branded)
                self.assertEqual(files["BBS/DISPLAY/QUOTES.BBS"], branded)
                # COMMAND /C ends with an ERRORLEVEL of its own, 0 under FreeCOM: there only
                # LAST.LOG tells the event of a refusal.
                refused = "0" if version == "FreeDOS as 2.10" else "1"
                self.assertEqual(results["no folder"].errorlevel, refused)
                self.assertEqual(results["log after no folder"].output, GONE)
                self.assertEqual(results["no arguments"].errorlevel, refused)
                self.assertEqual(results["log after no arguments"].output, USAGE)
                # Nothing but the bulletin written outside the program's folder, and no program
                # or bulletin under a name of the replace's own left behind.
                self.assertEqual(sorted(name for name in files if name.startswith("BBS/")),
                                 ["BBS/DISPLAY", "BBS/DISPLAY/QUOTES.BBS"])
                self.assertEqual(sorted(name for name in files if name.startswith("KORVANEL/")),
                                 sorted(f"KORVANEL/{name}" for name in (*ZIP_FILES, "LAST.LOG")))


if __name__ == "__main__":
    unittest.main()
