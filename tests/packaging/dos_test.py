# SPDX-License-Identifier: ISC
"""KORV<version>.ZIP as a DOS board's file area takes it: an 8.3 name with the version, 8.3 names
inside, FILE_ID.DIZ of at most 10 lines of 45 columns, texts in ASCII with CR LF that fit 79
columns, the programs as built; and its NIGHTLY.BAT, run under DOSBox as the zip has it.

Usage: dos_test.py DOS_BUILD_DIR SOURCE_DIR VERSION"""

import datetime
import os
import re
import shutil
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
        self.assertEqual(set(self.files), {"KORVANEL.COM", "KVBRAND.COM", *TEXTS})
        for name in (*self.made, *self.files):
            self.assertRegex(name, EIGHT_THREE)

    def test_programs_as_built(self):
        for program in ("KORVANEL.COM", "KVBRAND.COM"):
            with open(os.path.join(BUILD, program), "rb") as f:
                self.assertEqual(self.files[program], f.read())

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
        # C:\KORVANEL as unzipped, the board's C:\BBS\DISPLAY: a run, then a refused one (a
        # directory where the bulletin goes), each leaving its ERRORLEVEL to the event, which
        # the lines the batch file shows after a failure do not change.
        machine = dosbox.Machine()
        self.addCleanup(machine.remove)
        folder = os.path.join(machine.c, "KORVANEL")
        display = os.path.join(machine.c, "BBS", "DISPLAY")
        os.makedirs(folder)
        os.makedirs(display)
        for name, data in self.files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        event = "call c:\\korvanel\\nightly.bat"  # what the batch shows goes to the screen
        statuses, _ = machine.run("2024-12-20 10:00:00", commands=(event,), drive="c")
        self.assertEqual(statuses, ["0"])
        with open(os.path.join(display, "QUOTES.BBS"), "rb") as f:
            self.assertEqual(f.read(), expected_bulletin(datetime.date(2024, 12, 20)))
        self.assertEqual(os.path.getsize(os.path.join(folder, "LAST.LOG")), 0)

        os.unlink(os.path.join(display, "QUOTES.BBS"))
        os.mkdir(os.path.join(display, "QUOTES.BBS"))
        statuses, _ = machine.run("2024-12-20 10:00:00", commands=(event,), drive="c")
        self.assertEqual(statuses, ["1"])
        with open(os.path.join(folder, "LAST.LOG"), "rb") as f:
            report = f.read()
        self.assertEqual(report, b"\r\nPath/File access error in module KORVANEL at address "
                                 b"0C5A:0010\r\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
