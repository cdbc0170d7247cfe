# SPDX-License-Identifier: ISC
"""korvanel-<version>-dos.zip: 8.3 names, the programs as built, and the README and the licence
in ASCII with CR LF, as DOS's TYPE and EDIT show them.

Usage: dos_test.py DOS_BUILD_DIR SOURCE_DIR VERSION"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD, SOURCE, VERSION = sys.argv[1:4]


def source(name):
    with open(os.path.join(SOURCE, name), "rb") as f:
        return f.read()


class DosZip(unittest.TestCase):
    def test_contents(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                            "-B", scratch], check=True, capture_output=True)
            with zipfile.ZipFile(os.path.join(scratch, f"korvanel-{VERSION}-dos.zip")) as archive:
                files = {name: archive.read(name) for name in archive.namelist()}
        self.assertEqual(set(files), {"KORVANEL.COM", "KVBRAND.COM", "README.TXT", "LICENSE.TXT"})
        for program in ("KORVANEL.COM", "KVBRAND.COM"):
            with open(os.path.join(BUILD, program), "rb") as f:
                self.assertEqual(files[program], f.read())
        for name, original in (("README.TXT", "README.md"), ("LICENSE.TXT", "LICENSE")):
            with self.subTest(name):
                text = files[name]
                text.decode("ascii")  # DOS would show any other byte as something else
                lines = text.split(b"\r\n")
                self.assertFalse([line for line in lines if b"\r" in line or b"\n" in line])
                expected = source(original).decode().replace("\u2420", " ").encode()
                self.assertEqual(b"\n".join(lines), expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
