# SPDX-License-Identifier: ISC
"""The README, docs/, the man pages and each zip's README name the same paths, commands and
figures: the cron line, the branding line, the drop-in, the DOS event and how another batch file
calls it, the Windows task's query and removal, the packages of this version and those the test
script installs, sudo where a command needs root, the Pi's clock service and the ARM programs'
sizes, so that one cannot be changed and the others forgotten.

Usage: documents_test.py SOURCE_DIR VERSION [ARM_BUILD_DIR...]"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SOURCE, VERSION, ARM_BUILDS = sys.argv[1], sys.argv[2], sys.argv[3:]
DOCUMENTS = ["README.md", "docs/behaviour.md", "docs/building.md", "docs/dos.md",
             "docs/failures.md", "docs/scheduling.md", "man/korvanel.1.in",
             "man/korvanel-brand.1.in", "packaging/dos/README.TXT", "packaging/windows/README.txt"]
BRANDED = "/usr/local/bin/korvanel"


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        text = f.read()
    if name.startswith("man/"):  # roff: a minus is \-, a line goes on after \e
        text = re.sub(r" +\\e\n *", " ", text.replace("\\-", "-"))
    return text


class Documents(unittest.TestCase):
    texts = {name: read(name) for name in DOCUMENTS}

    def lines(self, pattern):
        """{document: the lines, stripped, that match PATTERN}, for the documents with any."""
        found = {}
        for name, text in self.texts.items():
            hits = [line.strip() for line in text.splitlines() if re.search(pattern, line)]
            if hits:
                found[name] = hits
        return found

    def test_one_cron_line(self):
        found = self.lines(r"^\s*1 0 \* \* \* ")
        self.assertEqual(set(found), {"README.md", "docs/scheduling.md", "man/korvanel.1.in"})
        for name, lines in found.items():
            for line in lines:
                with self.subTest(name=name, line=line):
                    self.assertTrue(line.startswith(f"1 0 * * * cd /srv/bbs/display && {BRANDED}"))

    def test_one_branding_line(self):
        line = (f'korvanel-brand "Northern Lights" "(907) 555-0172" -o {BRANDED} '
                "/usr/bin/korvanel")
        for name in ("README.md", "man/korvanel.1.in", "man/korvanel-brand.1.in"):
            with self.subTest(name=name):
                self.assertIn(line, re.sub(r"@KORVANEL_BINDIR@", "/usr/bin", self.texts[name]))
        # No document schedules the package's own program, which signs off as no board.
        for name, lines in self.lines(r"ExecStart=/").items():
            self.assertEqual(set(lines), {f"ExecStart={BRANDED}"}, name)

    def test_one_dos_event(self):
        # NIGHTLY.BAT is given the display drive and directory wherever it is run.
        for name in ("README.md", "packaging/dos/README.TXT", "docs/scheduling.md"):
            with self.subTest(name=name):
                self.assertRegex(self.texts[name], r"NIGHTLY(\.BAT)? C: \\BBS\\DISPLAY")
        for name, text in self.texts.items():
            for run in re.findall(r"(?:CALL|COMMAND /C|run `) *C:\\KORVANEL\\NIGHTLY\.BAT(.{0,16})",
                                  text):
                self.assertTrue(run.startswith(" C: \\BBS\\DISPLAY"), (name, run))

    def test_cron_keeps_the_report_without_a_mail_server(self):
        # Where no mail server is installed cron discards a run's output: the lines a sysop
        # copies keep it in a log, and no document says cron mails it without saying where.
        for name in ("README.md", "man/korvanel.1.in"):
            with self.subTest(name=name):
                self.assertEqual(self.lines(r"^\s*1 0 \* \* \* ")[name],
                                 [f'1 0 * * * cd /srv/bbs/display && {BRANDED} >>"$HOME/korvanel.log"'])
        for name, text in self.texts.items():
            if re.search(r"\bmails?\b|\bmail to\b", text):
                self.assertIn("mail server", re.sub(r"\s+", " ", text), name)

    def test_one_drop_in_written_with_tee(self):
        # systemctl edit drops what is typed above its comment line; mkdir and tee cannot.
        dropin = "/etc/systemd/system/korvanel@.service.d/board.conf"
        for name in ("README.md", "man/korvanel.1.in", "docs/scheduling.md"):
            with self.subTest(name=name):
                self.assertIn(f"tee {dropin} <<'EOF'", self.texts[name])
                self.assertRegex(self.texts[name], r"\n *User=bbs\n *Group=bbs\n")
        self.assertNotIn("systemctl edit", self.texts["README.md"])

    def test_nightly_event_called_from_a_batch_file(self):
        # Started bare from another batch file, NIGHTLY.BAT never comes back to it.
        for name in ("README.md", "packaging/dos/README.TXT", "docs/scheduling.md"):
            for way in ("CALL", "COMMAND /C"):
                with self.subTest(name=name, way=way):
                    self.assertIn(f"{way} C:\\KORVANEL\\NIGHTLY.BAT C: \\BBS\\DISPLAY",
                                  self.texts[name])

    def test_windows_task_queried_and_removed_alike(self):
        for name in ("README.md", "packaging/windows/README.txt"):
            text = re.sub(r"\s+", " ", self.texts[name])
            with self.subTest(name=name):
                self.assertIn("schtasks /Delete /TN korvanel /F", text)
                queries = [query.group(0) for query in
                           re.finditer(r"schtasks /Query( /TN korvanel)?( /V)?( /FO LIST)?", text)]
                self.assertTrue(queries)
                self.assertEqual(set(queries), {"schtasks /Query /TN korvanel /V /FO LIST"})

    def test_building_lists_what_the_test_script_installs(self):
        script = read("scripts/run-tests.sh")
        text = self.texts["docs/building.md"]
        blocks = re.search(r"with what needs each\):\n\n((?:    .*\n)+)\nand on x86-64 alone:\n\n"
                           r"((?:    .*\n)+)", text)
        self.assertIsNotNone(blocks, "building.md lists no packages")
        for array, block in zip(("packages", "x86_64_only"), blocks.groups()):
            body = re.search(rf"^{array}=\((.*?)^\)", script, re.M | re.S).group(1)
            installed = {line.split("#")[0].strip() for line in body.splitlines()} - {""}
            with self.subTest(array=array):
                self.assertEqual(set(block.split()), installed)

    def test_root_commands_say_sudo(self):
        # A sysop's shell is not root's: the README's and failures.md's commands that need root
        # say so, as he would type them.
        for name in ("README.md", "docs/failures.md"):
            for command in ("chown bbs:", "crontab -u bbs", "systemctl enable", "systemctl start",
                            "systemctl daemon-reload", "apt install", "rm -r /etc"):
                text = self.texts[name]
                for found in re.finditer(re.escape(command), text):
                    with self.subTest(name=name, command=command):
                        said = text[max(0, found.start() - 12):found.end()]
                        self.assertTrue(said.endswith(f"sudo {command}"), said)

    def test_this_version_packages(self):
        digits = VERSION.replace(".", "")
        names = {"README.md": [f"korvanel_{VERSION}_amd64.deb", f"korvanel_{VERSION}_arm64.deb",
                               f"korvanel_{VERSION}_armhf.deb", f"korvanel-{VERSION}-win64.zip",
                               f"KORV{digits}.ZIP"],
                 "docs/building.md": [f"korvanel_{VERSION}_arm64.deb", f"KORV{digits}.ZIP"],
                 "packaging/dos/README.TXT": [f"KORV{digits}.ZIP"]}
        for name, packages in names.items():
            for package in packages:
                with self.subTest(name=name, package=package):
                    self.assertIn(package, self.texts[name])
        for name, text in self.texts.items():
            for package in re.findall(r"korvanel_([0-9.]+)_|korvanel-([0-9.]+)-win|KORV(\d+)\.",
                                      text):
                self.assertIn(package, [(VERSION, "", ""), ("", VERSION, ""), ("", "", digits)],
                              name)

    def test_clock_wait_names_what_it_waits_for(self):
        for name in ("README.md", "docs/scheduling.md"):
            with self.subTest(name=name):
                text = self.texts[name]
                self.assertIn("systemctl enable systemd-time-wait-sync", text)
                self.assertIn("systemd-timesyncd", text)
                self.assertIn("chrony-wait", text)

    def test_arm_programs_sizes(self):
        # building.md gives each installed program's size in kB, rounded: the .deb's, stripped.
        if not ARM_BUILDS:
            self.skipTest("no ARM build to measure")
        text = re.sub(r"\s+", " ", self.texts["docs/building.md"])
        for build in ARM_BUILDS:
            arch = os.path.basename(build)
            with self.subTest(arch=arch), tempfile.TemporaryDirectory() as root:
                subprocess.run(["cmake", "--install", build, "--prefix", "/usr", "--strip"],
                               env={**os.environ, "DESTDIR": root}, check=True,
                               stdout=subprocess.DEVNULL)
                size = os.path.getsize(os.path.join(root, "usr", "bin", "korvanel"))
                stated = re.search(rf"about (\d+) kB \({arch}\b", text)
                self.assertIsNotNone(stated, f"building.md gives no size for {arch}")
                self.assertEqual(int(stated.group(1)), round(size / 1000), f"{arch}: {size} bytes")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
