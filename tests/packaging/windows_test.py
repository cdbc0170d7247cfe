# SPDX-License-Identifier: ISC
"""korvanel.exe carries its version and its manifest, and the .zip unpacks to one flat
korvanel\\ folder with the program, its texts in CR LF and a Task Scheduler task that parses.

Usage: windows_test.py WINDOWS_BUILD_DIR VERSION SOURCE_DIR"""

import glob
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

BUILD, VERSION, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
with open(os.path.join(SOURCE, "src", "core", "messages.h")) as _f:
    MESSAGES = [text for name, text in re.findall(
        r'^inline constexpr std::string_view (\w+) = "(.*)";$', _f.read(), re.M)
        if name != "KeyPrompt"]
RT_VERSION, RT_MANIFEST = 16, 24
SUPPORTED_OS = {  # Windows 7, 8, 8.1, and 10 and 11
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}
TASK = "{http://schemas.microsoft.com/windows/2004/02/mit/task}"


def resources(image):
    """{type id: first resource's bytes} from a PE image's .rsrc tree."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    assert image[pe:pe + 4] == b"PE\0\0", "not a PE image"
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", image, optional)[0] == 0x20B, "not a 64-bit image"
    rsrc_rva, _ = struct.unpack_from("<II", image, optional + 112 + 2 * 8)
    table = optional + optional_size

    def offset(rva):
        for i in range(sections):
            size, start, _, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
            if start <= rva < start + size:
                return rva - start + raw
        raise AssertionError(f"RVA {rva:#x} is in no section")

    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", image, base + directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", image, base + directory + 16 + 8 * i)

    def first_leaf(target):
        while target & 0x80000000:
            target = next(entries(target & 0x7FFFFFFF))[1]
        rva, size = struct.unpack_from("<II", image, base + target)
        return image[offset(rva):offset(rva) + size]

    return {kind: first_leaf(target) for kind, target in entries(0)}


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(BUILD, "korvanel.exe"), "rb") as f:
            cls.resources = resources(f.read())
        with open(os.path.join(BUILD, "korvanel-brand.exe"), "rb") as f:
            cls.tool_resources = resources(f.read())

    def test_version_resource(self):
        info = self.resources.get(RT_VERSION)
        self.assertIsNotNone(info, "no VERSIONINFO resource")
        fixed = info.index(struct.pack("<I", 0xFEEF04BD))
        ms, ls = struct.unpack_from("<II", info, fixed + 8)
        numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}"
        self.assertEqual(numbers, VERSION)
        text = info.decode("utf-16-le", errors="replace")
        for key, value in (("ProductName", "korvanel"), ("ProductVersion", VERSION),
                           ("FileVersion", VERSION), ("OriginalFilename", "korvanel.exe")):
            with self.subTest(key=key):
                self.assertRegex(text, f"{key}\0+{re.escape(value)}\0")

    def test_manifest(self):
        # The program's and the tool's: paths past MAX_PATH taken where the system allows them.
        for name, found in (("korvanel.exe", self.resources),
                            ("korvanel-brand.exe", self.tool_resources)):
            with self.subTest(program=name):
                manifest = found.get(RT_MANIFEST)
                self.assertIsNotNone(manifest, "no manifest")
                root = ET.fromstring(manifest)
                levels = [e.get("level") for e in root.iter("{urn:schemas-microsoft-com:asm.v3}"
                                                             "requestedExecutionLevel")]
                self.assertEqual(levels, ["asInvoker"])
                systems = {e.get("Id") for e in root.iter(
                    "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
                self.assertEqual(systems, SUPPORTED_OS)
                long_paths = [e.text for e in root.iter(
                    "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware")]
                self.assertEqual(long_paths, ["true"])


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = tempfile.mkdtemp()
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                       check=True, stdout=subprocess.DEVNULL)
        [path] = glob.glob(os.path.join(out, "korvanel-*-win64.zip"))
        with zipfile.ZipFile(path) as z:
            cls.files = {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}
        subprocess.run(["rm", "-rf", out], check=True)

    def test_one_flat_folder(self):
        self.assertEqual(set(self.files), {"korvanel/korvanel.exe", "korvanel/korvanel-brand.exe",
                                           "korvanel/README.txt", "korvanel/LICENSE.txt",
                                           "korvanel/korvanel-task.xml"})

    def test_every_text_ends_its_lines_in_cr_lf(self):
        # Everything but the programs is opened in Notepad, which before Windows 10 1809 shows
        # a file of LF lines as one line.
        texts = [name for name in self.files if not name.endswith(".exe")]
        self.assertEqual(len(texts), 3)
        for name in texts:
            with self.subTest(name=name):
                text = self.files[name]
                self.assertGreater(text.count(b"\r\n"), 10)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))
                self.assertEqual(text.count(b"\r"), text.count(b"\r\n"))
                self.assertTrue(text.endswith(b"\r\n"), name)
                self.assertTrue(b"ISC" in text, f"{name} does not name the licence")

    def test_task_is_in_the_encoding_it_declares(self):
        # schtasks reads the task as its declaration says: UTF-8 with no byte-order mark, and
        # nothing beyond ASCII that a code page could turn into something else.
        task = self.files["korvanel/korvanel-task.xml"]
        self.assertTrue(task.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\r\n'), task[:60])
        task.decode("ascii")

    def test_readme_is_windows_own(self):
        # What to change in the task, how to import it to run whether or not someone is logged
        # on, and every failure line; nothing of the other platforms' ways.
        readme = self.files["korvanel/README.txt"].decode("ascii")
        task = self.files["korvanel/korvanel-task.xml"].decode()
        for path in re.findall(r"<WorkingDirectory>(.*)</WorkingDirectory>", task) + [
                re.search(r"<Arguments>/d /c (\S*) ", task).group(1)]:
            self.assertIn(path, readme)
        self.assertIn("schtasks /Create /TN korvanel /XML korvanel-task.xml /RU ", readme)
        self.assertIn("/RP", readme)
        for message in MESSAGES:
            # A heading line of its own, or shared with others: "Disk not ready, Disk-media error"
            self.assertTrue(re.search(rf"(?m)^([A-Za-z/ -]+, )?{re.escape(message)}(,|\r$)", readme),
                            f"README.txt does not explain {message!r}")
        for other in ("systemctl", "crontab", "KVBRAND", "ERRORLEVEL"):
            self.assertNotIn(other, readme)

    def test_task_runs_daily_in_the_board_directory_with_no_console_input(self):
        task = ET.fromstring(self.files["korvanel/korvanel-task.xml"])
        self.assertEqual(task.tag, TASK + "Task")
        self.assertIsNotNone(task.find(f"{TASK}Triggers/{TASK}CalendarTrigger/"
                                       f"{TASK}ScheduleByDay"))
        exec_ = task.find(f"{TASK}Actions/{TASK}Exec")
        self.assertEqual(exec_.findtext(TASK + "WorkingDirectory"), r"C:\BBS\DISPLAY")
        self.assertRegex(exec_.findtext(TASK + "Arguments"),
                         r"^/d /c C:\\korvanel\\korvanel\.exe <NUL$")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
