# SPDX-License-Identifier: ISC
"""KORV<version>.ZIP as a DOS board's file area takes it: an 8.3 name with the version, 8.3 names
inside, FILE_ID.DIZ of at most 10 lines of 45 columns, texts in ASCII with CR LF that fit 79
columns, the programs as built, every member stored for PKUNZIP 1.x; and its NIGHTLY.BAT, run
under DOSBox as the zip has it, as DOS 2.10 and as DOS 5.0, with what it leaves in LAST.LOG and
shows on the screen (SCREEN.COM writes the screen out).

Usage: dos_test.py DOS_BUILD_DIR SOURCE_DIR VERSION"""

import datetime
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

import dosbox
from harness import expected_bulletin

BUILD, SOURCE, VERSION = sys.argv[1:4]
EIGHT_THREE = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")
TEXTS = ("FILE_ID.DIZ", "README.TXT", "NIGHTLY.BAT", "LICENSE.TXT")
PROGRAMS = ("KORVANEL.COM", "KVBRAND.COM", "KVERROR.COM")
STORED = 0
PKUNZIP_1 = 10  # the highest "version needed to extract" PKUNZIP 1.x takes: 1.0


def headers(archive):
    """Each member's name, method and version needed, from the central directory and from its
    local header, read from the bytes as PKUNZIP reads them."""
    end = archive.rindex(b"PK\x05\x06")
    count, _, at = struct.unpack_from("<HII", archive, end + 10)
    found = []
    for _ in range(count):
        (signature, _, needed, _, method, _, _, _, _, _, name_length, extra_length,
         comment_length, _, _, _, local) = struct.unpack_from("<IHHHHHHIIIHHHHHII", archive, at)
        assert signature == 0x02014B50, at
        name = archive[at + 46:at + 46 + name_length].decode("ascii")
        at += 46 + name_length + extra_length + comment_length
        signature, local_needed, _, local_method = struct.unpack_from("<IHHH", archive, local)
        assert signature == 0x04034B50, local
        found.append((name, method, needed, local_method, local_needed))
    return found


def messages():
    """Every report text the program has, from messages.h."""
    with open(os.path.join(SOURCE, "src", "core", "messages.h")) as f:
        found = re.findall(r'^inline constexpr std::string_view (\w+) = "(.*)";$', f.read(), re.M)
    return [text for name, text in found if name != "KeyPrompt"]


class DosZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp()
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-B", cls.scratch], check=True, capture_output=True)
        cls.made = sorted(name for name in os.listdir(cls.scratch) if name.upper().endswith(".ZIP"))
        with open(os.path.join(cls.scratch, cls.made[0]), "rb") as f:
            cls.archive = f.read()
        with zipfile.ZipFile(os.path.join(cls.scratch, cls.made[0])) as archive:
            cls.files = {name: archive.read(name) for name in archive.namelist()}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def lines(self, name):
        text = self.files[name]
        text.decode("ascii")  # DOS would show any other byte as something else
        self.assertTrue(text.endswith(b"\r\n"), name)
        lines = text[:-2].split(b"\r\n")
        self.assertFalse([line for line in lines if b"\r" in line or b"\n" in line], name)
        return lines

    def test_names(self):
        self.assertEqual(self.made, [f"KORV{VERSION.replace('.', '')}.ZIP"])
        self.assertEqual(set(self.files), {*PROGRAMS, *TEXTS})
        for name in (*self.made, *self.files):
            self.assertRegex(name, EIGHT_THREE)

    def test_programs_as_built(self):
        for program in PROGRAMS:
            with open(os.path.join(BUILD, program), "rb") as f:
                self.assertEqual(self.files[program], f.read())

    def test_every_member_opens_with_pkunzip_1(self):
        found = headers(self.archive)
        self.assertEqual(sorted(name for name, *_ in found), sorted(self.files))
        for name, method, needed, local_method, local_needed in found:
            with self.subTest(name):
                self.assertEqual((method, local_method), (STORED, STORED))
                self.assertLessEqual(max(needed, local_needed), PKUNZIP_1)

    def test_texts_are_ascii_in_cr_lf_lines_that_fit_the_screen(self):
        for name in TEXTS:
            with self.subTest(name):
                self.assertFalse([line for line in self.lines(name) if len(line) > 79])
        diz = self.lines("FILE_ID.DIZ")
        self.assertLessEqual(len(diz), 10)
        self.assertFalse([line for line in diz if len(line) > 45], diz)
        self.assertTrue(diz[0].startswith(f"KORVANEL {VERSION} ".encode()), diz[0])

    def test_readme_explains_every_failure_line(self):
        readme = self.files["README.TXT"].decode("ascii").replace("\r\n", "\n")
        for message in messages():
            self.assertRegex(readme, rf"(?m)^{re.escape(message)}$")

    def test_nightly_event_as_the_zip_has_it(self):
        # C:\KORVANEL as unzipped, the board's C:\BBS\DISPLAY, as DOS 2.10 and 5.0 report
        # themselves: each row the event's arguments, the ERRORLEVEL it leaves, LAST.LOG, and
        # whether the board's directory then holds a new bulletin. A refusal writes no bulletin
        # anywhere: not in the display directory, nor where the event was started.
        rows = [
            ("c: \\bbs\\display", "0", b"", True),
            ("c: \\bbs\\gone", "1", b"The display directory c:\\bbs\\gone is not there.\r\n",
             False),
            # A file where the directory should be is no directory.
            ("c: \\bbs\\display.txt", "1",
             b"The display directory c:\\bbs\\display.txt is not there.\r\n", False),
            ("", "1", b"Give the drive and path: NIGHTLY C: \\BBS\\DISPLAY\r\n", False),
            # The directory but a directory where the bulletin goes: the program's own refusal.
            ("c: \\bbs\\display", "1",
             b"\r\nPath/File access error in module KORVANEL at address 0C5A:0010\r\n", False),
        ]
        for version in ("2 10", "5 0"):
            machine = dosbox.Machine()
            self.addCleanup(machine.remove)
            folder = os.path.join(machine.c, "KORVANEL")
            display = os.path.join(machine.c, "BBS", "DISPLAY")
            os.makedirs(folder)
            os.makedirs(display)
            with open(os.path.join(machine.c, "BBS", "DISPLAY.TXT"), "wb") as f:
                f.write(b"not a directory\r\n")
            for name, data in self.files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            shutil.copy(os.path.join(BUILD, "tests", "dos", "SCREEN.COM"), machine.c)
            bulletin = os.path.join(display, "QUOTES.BBS")
            for number, (arguments, status, log, replaced) in enumerate(rows):
                with self.subTest(version=version, arguments=arguments, row=number):
                    if os.path.isfile(bulletin):
                        os.unlink(bulletin)
                    if number == len(rows) - 1:
                        os.mkdir(bulletin)
                    event = f"call c:\\korvanel\\nightly.bat {arguments}".rstrip()
                    statuses, _ = machine.run("2024-12-20 10:00:00", drive="c",
                                              commands=(event, "c:\\screen.com > c:\\screen.txt"),
                                              version=version)
                    self.assertEqual(statuses, [status, "0"])
                    with open(os.path.join(folder, "LAST.LOG"), "rb") as f:
                        self.assertEqual(f.read(), log)
                    # What the sysop at the console reads: a refusal or a failure in a line of
                    # its own, with LAST.LOG's; nothing after a run that replaced the bulletin.
                    screen = machine.read_c("SCREEN.TXT", binary=True).decode("cp437")
                    screen = [line.rstrip() for line in screen.split("\r\n")]
                    shown = [line for line in log.decode("ascii").split("\r\n") if line]
                    told = "The bulletin was not replaced (see C:\\KORVANEL\\README.TXT):"
                    self.assertEqual(told in screen, status == "1", screen)
                    for line in shown:
                        self.assertIn(line, screen)
                    self.assertEqual(os.path.isfile(bulletin), replaced)
                    if replaced:
                        with open(bulletin, "rb") as f:
                            self.assertEqual(f.read(), expected_bulletin(datetime.date(2024, 12, 20)))
                    stray = [name for name in os.listdir(machine.c) + os.listdir(folder)
                             if name.upper() == "QUOTES.BBS"]
                    self.assertEqual(stray, [])


class DosboxHostPermissions(unittest.TestCase):
    """What README.TXT says of a mounted folder: DOSBox, run as the board's user, shows no host
    file as read-only, so a QUOTES.BBS of mode 0444 is replaced and the new one is 0644; only a
    folder that user may not write keeps the bulletin, with Permission denied at 0050."""

    def test_the_folder_decides(self):
        if os.getuid() != 0:
            self.skipTest("running DOSBox as another user needs root")
        board_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        denied = b"\r\nPermission denied in module KORVANEL at address 0C5A:0050\r\n"
        rows = [(0o755, "0", b"", 0o644), (0o555, "1", denied, 0o444)]
        for folder_mode, status, output, mode in rows:
            with self.subTest(folder=oct(folder_mode)):
                machine = dosbox.Machine()
                self.addCleanup(machine.remove)
                folder = os.path.join(machine.root, "d")
                os.mkdir(folder)
                bulletin = os.path.join(folder, "QUOTES.BBS")
                with open(bulletin, "wb") as f:
                    f.write(b"old\r\n")
                commands = ("c:\\korvanel.com > c:\\out.txt",)
                with open(os.path.join(machine.c, "RUN.BAT"), "wb") as f:
                    f.write(dosbox.batch("d", commands))
                subprocess.run(["chown", "-R", "65534:65534", machine.root], check=True)
                os.chmod(machine.root, 0o755)
                os.chmod(bulletin, 0o444)
                os.chmod(folder, folder_mode)
                steps = [f"mount c {machine.c}", f"mount d {folder}", "call c:\\run.bat"]
                # Any day will do: libfaketime's segment, made by root, is closed to that user.
                dosbox.wait(dosbox.launch(machine.root, steps, "2024-12-20 10:00:00",
                                          extra_env={"LD_PRELOAD": ""}, wrap=board_user),
                            commands)
                self.assertEqual((machine.read_c("STATUS.TXT").split(),
                                  machine.read_c("OUT.TXT", binary=True)), ([status], output))
                self.assertEqual(os.stat(bulletin).st_mode & 0o777, mode)
                os.chmod(folder, 0o755)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
