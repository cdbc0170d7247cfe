# SPDX-License-Identifier: ISC
"""KORVANEL.COM under DOSBox on real FAT disks: the bulletin, the refusals and the replace, on DOS
5.0 (DOSBox's own) and as DOS 2.10."""

import datetime
import os
import pathlib
import subprocess
import unittest

import shared_folder
from bulletin_cases import edge_dates
from dos_cases import (ACCESS, CASES, DENIED, DIRECTORY, DISK, DISK_FULL, LABEL, REPLACED,
                       linux_bulletin, on, plain, staged)
from dosbox import Machine, race
from harness import (OLD_BULLETIN, QUESTIONS_EITHER_CASE, assert_answer, expected_bulletin, report,
                     tool)

WHEN = "2024-12-20 10:00:00"
TODAY = datetime.date(2024, 12, 20)
VERSIONS = {"DOS 5.0": None, "DOS 2.10": "2 10"}


def mount(test, folder, *how):
    """Mounts over FOLDER for the rest of the test, or skips it where that cannot be done."""
    if os.geteuid() != 0:
        test.skipTest("needs root to mount")
    if subprocess.run([tool("mount"), *how, folder]).returncode:
        test.skipTest(f"cannot mount {' '.join(how)} here")
    test.addCleanup(subprocess.run, [tool("umount"), "-l", folder])


class OnAFloppy(unittest.TestCase):
    def machine(self):
        machine = Machine()
        self.addCleanup(machine.remove)
        return machine

    def assert_image_whole(self, machine):
        code, output = machine.check_image()
        self.assertEqual(code, 0, output)

    def test_cases(self):
        bulletin = expected_bulletin(TODAY)
        for version, setting in VERSIONS.items():
            for name, (files, fill, outcome, left) in CASES.items():
                if not staged(outcome, "DOSBox"):
                    continue
                outcome = on(outcome, "DOSBox")
                with self.subTest(version=version, case=name):
                    machine = self.machine()
                    for file, content in files.items():
                        if content is DIRECTORY:
                            machine.make_directory(file)
                        elif content is LABEL:
                            machine.mtools("mlabel", "::" + file)
                        elif isinstance(content, tuple):
                            machine.put(file, *content)
                        else:
                            machine.put(file, content)
                    if fill is DISK:
                        machine.fill()
                    elif fill is not None:
                        machine.crowd(machine.root_entries() - len(files) - fill)
                    before = machine.state()
                    statuses, output = machine.run(WHEN, version=setting)
                    if outcome is REPLACED:
                        self.assertEqual((statuses, output), (["0"], b""))
                        expected = {"QUOTES.BBS": ("", bulletin), **left}
                        self.assertEqual(plain(machine.state()), expected)
                    else:
                        self.assertEqual((statuses, output), (["1"], report(*outcome)))
                        self.assertEqual(machine.state(), before)
                    self.assert_image_whole(machine)

    def test_arguments_only_ask_questions(self):
        # As on Linux, and the words in either case: every question of the table in one session,
        # each answered in CR LF lines, and the disk left as it was; any other argument is
        # ignored.
        questions = [args for args, question in QUESTIONS_EITHER_CASE.items() if question]
        for old in (None, OLD_BULLETIN):
            with self.subTest(old=old is not None):
                machine = self.machine()
                if old:
                    machine.put("QUOTES.BBS", old)
                before = machine.state()
                statuses, _ = machine.run(WHEN, commands=[
                    f"c:\\korvanel.com {' '.join(args)} > c:\\answer{n}.txt"
                    for n, args in enumerate(questions)])
                self.assertEqual(statuses, ["0"] * len(questions))
                for n, args in enumerate(questions):
                    with self.subTest(args=args):
                        assert_answer(self, machine.read_c(f"ANSWER{n}.TXT", binary=True),
                                      QUESTIONS_EITHER_CASE[args], b"\r\n")
                self.assertEqual(machine.state(), before)
        for args in [args for args, question in QUESTIONS_EITHER_CASE.items() if not question]:
            for old in (None, OLD_BULLETIN):
                with self.subTest(args=args, old=old is not None):
                    machine = self.machine()
                    if old:
                        machine.put("QUOTES.BBS", old)
                    command = "c:\\korvanel.com " + " ".join(args) + " > c:\\out.txt"
                    self.assertEqual(machine.run(WHEN, commands=(command,)), (["0"], b""))
                    self.assertEqual(plain(machine.state()),
                                     {"QUOTES.BBS": ("", expected_bulletin(TODAY))})

    def test_two_runs_in_a_row(self):
        copy = "copy a:\\quotes.bbs c:\\first.bbs > nul"
        for version, setting in VERSIONS.items():
            with self.subTest(version=version):
                machine = self.machine()
                machine.put("QUOTES.BBS", OLD_BULLETIN)
                command = "c:\\korvanel.com > c:\\out.txt"
                statuses, _ = machine.run(WHEN, commands=(command, copy, command),
                                          version=setting)
                self.assertEqual(statuses, ["0", "0", "0"])
                bulletin = expected_bulletin(TODAY)
                self.assertEqual(machine.read_c("FIRST.BBS", binary=True), bulletin)
                self.assertEqual(plain(machine.state()), {"QUOTES.BBS": ("", bulletin)})
                self.assert_image_whole(machine)

    def test_dates_give_the_linux_builds_bytes(self):
        # The dear edge dates a DOS clock can be set to (1980 to 2099).
        for date in edge_dates(1980, 2099, dear=True):
            with self.subTest(date=date):
                when = f"{date.iso} 12:00:00"
                machine = self.machine()
                self.assertEqual(machine.run(when), (["0"], b""))
                bulletin = machine.state()["QUOTES.BBS"][1]
                self.assertEqual(bulletin, linux_bulletin(when))
                self.assertEqual(bulletin, expected_bulletin(datetime.date.fromisoformat(date.iso)))

    def test_no_wait_unless_both_handles_are_the_console(self):
        # A refused run at the console would wait for a key for ever; these must end by
        # themselves, with the report where standard output goes.
        for name, command, output in (
                ("output to a file", "c:\\korvanel.com > c:\\out.txt", report(ACCESS, "0010")),
                ("output to the null device", "c:\\korvanel.com > nul", b""),
                ("input from a file", "c:\\korvanel.com < c:\\run.bat", b"")):
            with self.subTest(name):
                machine = self.machine()
                machine.put("QUOTES.BBS", OLD_BULLETIN, "+r")
                self.assertEqual(machine.run(WHEN, commands=(command,)), (["1"], output))

    def test_key_wait(self):
        # A key typed during the pause is discarded; the one typed two seconds later ends the
        # wait, whatever it is, and only the keys after it are left for the next program.
        typed_ahead = "c:\\latekey 0001 2D78"  # "x" at the next timer tick
        for name, key in (("a letter", "1E61"), ("Ctrl-C", "2E03"), ("an extended key", "3B00")):
            with self.subTest(name):
                machine = self.machine()
                machine.put("QUOTES.BBS", OLD_BULLETIN, "+r")
                commands = (typed_ahead, f"c:\\latekey 0024 {key} 3062", "c:\\korvanel.com",
                            "c:\\keyleft > c:\\out.txt")
                statuses, output = machine.run(WHEN, commands=commands)
                self.assertEqual((statuses, output), (["0", "0", "1", "0"], b"62 "))


class ALeftoverOnTheBulletinsClusters(unittest.TestCase):
    """A rename cut off between its two directory writes (DOSBox's on a FAT image) leaves a second
    entry on the bulletin's clusters: the next night replaces the bulletin and frees neither,
    since freeing one would leave the other on free clusters, for the next file to take."""

    def test_never_freed(self):
        bulletin = expected_bulletin(TODAY)
        for version, setting in VERSIONS.items():
            for leftover in ("KV0A1B2C.NEW", "KV0A1B2C.OLD", "KORVANEL.TMP"):
                with self.subTest(version=version, leftover=leftover):
                    machine = Machine()
                    self.addCleanup(machine.remove)
                    machine.put("QUOTES.BBS", OLD_BULLETIN)
                    machine.link("QUOTES.BBS", leftover)
                    cluster, _ = machine.first_cluster(leftover)
                    self.assertEqual(machine.run(WHEN, version=setting), (["0"], b""))
                    self.assertEqual(machine.first_cluster(leftover), (cluster, True))
                    state = plain(machine.state())
                    aside = [name for name in state if name.endswith(".OLD") and name != leftover]
                    self.assertEqual(len(aside), 1, state)
                    self.assertEqual(state, {"QUOTES.BBS": ("", bulletin),
                                             leftover: ("", OLD_BULLETIN),
                                             aside[0]: ("", OLD_BULLETIN)})
                    self.assertEqual(machine.first_cluster(aside[0]), (cluster, True))
                    # fsck.fat finds the two on one chain, as the cut left them, and nothing else;
                    # its own repair then leaves the disk whole.
                    code, output = machine.check_image()
                    self.assertIn("share clusters", output)
                    self.assertNotIn("free cluster", output)
                    subprocess.run([tool("fsck.fat"), "-a", machine.image], capture_output=True)
                    self.assertEqual(machine.check_image()[0], 0)
                    self.assertEqual(plain(machine.state())["QUOTES.BBS"], ("", bulletin))


class NodesOnOneHostFolder(unittest.TestCase):
    """DOSBox nodes mount one host folder and run the nightly event at once, as a multi-node
    board does: every run replaces the bulletin, and nothing else is left. bench/dos_nodes.py
    runs more rounds."""

    def test_started_together(self):
        # (nodes, rounds, whether each node's batch file sets NODE to its number first)
        for nodes, rounds, set_node in ((2, 5, False), (3, 3, False), (4, 3, False),
                                        (4, 2, True)):
            for version, setting in VERSIONS.items():
                for round_, (ended, files) in enumerate(race(rounds, 3, setting, nodes=nodes,
                                                             set_node=set_node)):
                    with self.subTest(nodes=nodes, set_node=set_node, version=version,
                                      round=round_):
                        self.assertEqual(ended, [(["0"] * 3, b"")] * nodes)
                        self.assertEqual(files, {"QUOTES.BBS": expected_bulletin(TODAY)})


@unittest.skipIf(shared_folder.missing(), shared_folder.missing())
class NodesOnTwoSshfsMounts(unittest.TestCase):
    """Nodes of boards on a LAN, each DOSBox with the board's drive on its own sshfs mount of
    the folder: a mount's cache shows for a moment what the other node has renamed or deleted,
    to DOSBox's look at a name and to a search, though not to an open."""

    def test_started_together(self):
        folder = shared_folder.shared_folder(self)
        server = shared_folder.SshServer(self)
        views = [server.mount(self, folder) for _ in range(2)]
        for version, setting in VERSIONS.items():
            for round_, (ended, files) in enumerate(race(4, 3, setting, board=folder,
                                                         views=views)):
                with self.subTest(version=version, round=round_):
                    self.assertEqual(ended, [(["0"] * 3, b"")] * 2)
                    self.assertEqual(files, {"QUOTES.BBS": expected_bulletin(TODAY)})


class OnAFullHostFolder(unittest.TestCase):
    """DOSBox takes a write on a full host folder as done and leaves the file empty: only the
    read-back finds it, before the old bulletin is touched."""

    def test_old_bulletin_whole_and_no_temporary_file(self):
        for version, setting in VERSIONS.items():
            with self.subTest(version=version):
                machine = Machine()
                self.addCleanup(machine.remove)
                folder = os.path.join(machine.root, "d")
                os.mkdir(folder)
                mount(self, folder, "-t", "tmpfs", "-o", "size=64k", "tmpfs")
                with open(os.path.join(folder, "QUOTES.BBS"), "wb") as f:
                    f.write(OLD_BULLETIN)
                filler = os.open(os.path.join(folder, "FILLER"), os.O_WRONLY | os.O_CREAT)
                self.addCleanup(os.close, filler)
                try:
                    while os.write(filler, bytes(512)):
                        pass
                except OSError:  # full
                    pass
                statuses, output = machine.run(WHEN, drive="d", version=setting,
                                               folders=(("d", folder),))
                self.assertEqual((statuses, output), (["1"], report(DISK_FULL, "00D0")))
                self.assertEqual(sorted(os.listdir(folder)), ["FILLER", "QUOTES.BBS"])
                with open(os.path.join(folder, "QUOTES.BBS"), "rb") as f:
                    self.assertEqual(f.read(), OLD_BULLETIN)


class OnAReadOnlyHostFolder(unittest.TestCase):
    """A host folder mounted read-only, so that root too may only read it: DOSBox refuses the
    create as "not found", as it does in a full root directory, but the drive is the cause."""

    def test_refused_as_write_protected(self):
        for version, setting in VERSIONS.items():
            for files in ({"QUOTES.BBS": OLD_BULLETIN}, {}):
                with self.subTest(version=version, bulletin=bool(files)):
                    machine = Machine()
                    self.addCleanup(machine.remove)
                    board, folder = (os.path.join(machine.root, name) for name in ("board", "d"))
                    os.mkdir(board)
                    os.mkdir(folder)
                    for name, data in files.items():
                        with open(os.path.join(board, name), "wb") as f:
                            f.write(data)
                    mount(self, folder, "--bind", board)
                    subprocess.run([tool("mount"), "-o", "remount,bind,ro", folder], check=True)
                    statuses, output = machine.run(WHEN, drive="d", version=setting,
                                                   folders=(("d", folder),))
                    self.assertEqual((statuses, output), (["1"], report(DENIED, "0050")))
                    left = {path.name: path.read_bytes() for path in pathlib.Path(board).iterdir()}
                    self.assertEqual(left, files)


if __name__ == "__main__":
    unittest.main()
