"""korvanel-<version>-dos.zip: 8.3 names, the program as built, the README as DOS reads it."""

import os
import subprocess
import tempfile
import unittest
import zipfile

DOS_DIR = os.environ["KORVANEL_DOS_DIR"]
SOURCE_DIR = os.environ["KORVANEL_SOURCE_DIR"]


def source(name):
    with open(os.path.join(SOURCE_DIR, name), "rb") as f:
        return f.read()


class DosZip(unittest.TestCase):
    def test_contents(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["cpack", "--config", os.path.join(DOS_DIR, "CPackConfig.cmake"),
                            "-B", scratch], check=True, capture_output=True)
            (package,) = [name for name in os.listdir(scratch) if name.endswith(".zip")]
            self.assertRegex(package, r"^korvanel-\d+\.\d+\.\d+-dos\.zip$")
            with zipfile.ZipFile(os.path.join(scratch, package)) as archive:
                files = {name: archive.read(name) for name in archive.namelist()}
        has_licence = os.path.exists(os.path.join(SOURCE_DIR, "LICENSE"))
        expected = {"KORVANEL.COM", "README.TXT"} | ({"LICENSE.TXT"} if has_licence else set())
        self.assertEqual(set(files), expected)
        with open(os.path.join(DOS_DIR, "KORVANEL.COM"), "rb") as f:
            self.assertEqual(files["KORVANEL.COM"], f.read())
        texts = {"README.TXT": "README.md", "LICENSE.TXT": "LICENSE"}
        for name in files.keys() & texts.keys():
            with self.subTest(name):
                text = files[name]
                text.decode("ascii")  # DOS shows any other byte as something else
                self.assertNotIn(b"\n", text.replace(b"\r\n", b""))
                self.assertNotIn(b"\r", text.replace(b"\r\n", b""))
                original = source(texts[name]).decode().replace("␠", " ").encode()
                self.assertEqual(text.replace(b"\r\n", b"\n"), original)


if __name__ == "__main__":
    unittest.main()
