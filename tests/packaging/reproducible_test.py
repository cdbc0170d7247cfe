# SPDX-License-Identifier: ISC
"""A release rebuilt bit for bit: two clones of the tree's HEAD, at paths of different lengths,
each built by scripts/build-packages.sh one after the other, give the same SHA256SUMS. The first
is built with SOURCE_DATE_EPOCH unset, so that it is taken from the last commit; the second with
it set to that commit's time, and in another time zone and umask, which must not show. Every file
of every package then bears the commit's time. (HEAD, not the work tree's uncommitted changes.)
A tree without git, as a source package unpacks, takes its time from CHANGELOG.

Usage: reproducible_test.py SOURCE_DIR"""

import email.utils
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

SOURCE = sys.argv[1]
if not shutil.which("git"):
    sys.exit("FAIL: git is missing: install the Debian package git")
CLONED = subprocess.run(["git", "rev-parse", "HEAD"], cwd=SOURCE,
                        capture_output=True).returncode == 0


def git(*arguments, cwd=SOURCE):
    return subprocess.run(["git", *arguments], cwd=cwd, check=True, capture_output=True,
                          text=True).stdout.strip()


def ar_members(data):
    """(name, mtime, bytes) of each member of an ar archive (a .deb)."""
    assert data.startswith(b"!<arch>\n")
    at, found = 8, []
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        found.append((header[:16].strip().decode(), int(header[16:28]),
                      data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return found


def build(clone, umask, **environment):
    """SHA256SUMS of the packages built in CLONE, cloned and built under UMASK."""
    environment = {**{key: value for key, value in os.environ.items()
                      if key != "SOURCE_DATE_EPOCH"}, **environment}
    old = os.umask(umask)
    try:
        subprocess.run(["git", "clone", "-q", "--no-checkout", SOURCE, clone], check=True)
        git("checkout", "-q", git("rev-parse", "HEAD"), cwd=clone)
        subprocess.run([os.path.join(clone, "scripts", "build-packages.sh")], env=environment,
                       check=True, stdout=subprocess.DEVNULL)
    finally:
        os.umask(old)
    with open(os.path.join(clone, "build", "release", "SHA256SUMS"), "rb") as f:
        return f.read()


@unittest.skipUnless(CLONED, "the tree is no git clone: there is no HEAD to clone")
class Rebuilt(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.epoch = int(git("log", "-1", "--format=%ct"))
        cls.first = build(os.path.join(cls.scratch.name, "first", "korvanel"), 0o022, TZ="UTC")
        cls.second = build(os.path.join(cls.scratch.name, "second", "k"), 0o002,
                           SOURCE_DATE_EPOCH=str(cls.epoch), TZ="Pacific/Kiritimati")
        cls.release = os.path.join(cls.scratch.name, "first", "korvanel", "build", "release")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_same_sums(self):
        first, second = (dict(reversed(line.split("  ", 1)) for line in sums.decode().splitlines())
                         for sums in (self.first, self.second))
        differing = sorted(name for name in first.keys() | second.keys()
                           if first.get(name) != second.get(name))
        self.assertEqual(differing, [], "these packages differ between the two builds")
        self.assertEqual(self.first, self.second)

    def test_every_file_bears_the_last_commits_time(self):
        moment = time.gmtime(self.epoch)
        dos = (*moment[:5], moment.tm_sec - moment.tm_sec % 2)  # DOS's 2-second steps, in UTC
        names = [line.split("  ", 1)[1] for line in self.first.decode().splitlines()]
        self.assertTrue(names)
        for name in names:
            with self.subTest(name), open(os.path.join(self.release, name), "rb") as f:
                data = f.read()
                if name.endswith(".deb"):
                    for member, mtime, content in ar_members(data):
                        self.assertEqual(mtime, self.epoch, member)
                        if member.endswith(".tar.gz"):
                            with tarfile.open(fileobj=io.BytesIO(content)) as tar:
                                late = [i.name for i in tar if i.mtime != self.epoch]
                            self.assertEqual(late, [], member)
                else:
                    with zipfile.ZipFile(io.BytesIO(data)) as archive:
                        late = [i.filename for i in archive.infolist() if i.date_time != dos]
                    self.assertEqual(late, [])


@unittest.skipUnless(CLONED, "the tree is no git clone: there is no HEAD to unpack")
class WithoutGit(unittest.TestCase):
    def test_a_source_tree_takes_the_releases_date(self):
        # As a source package unpacks, outside any repository: CHANGELOG's latest date.
        with open(os.path.join(SOURCE, "CHANGELOG")) as f:
            trailer = next(line for line in f if line.startswith(" -- "))
        expected = int(email.utils.parsedate_to_datetime(trailer.split(">  ")[1]).timestamp())
        environment = {key: value for key, value in os.environ.items()
                       if key != "SOURCE_DATE_EPOCH"}
        with tempfile.TemporaryDirectory() as scratch:
            tree = os.path.join(scratch, "korvanel-source")
            archive = subprocess.run(["git", "archive", "--prefix=korvanel-source/", "HEAD"],
                                     cwd=SOURCE, check=True, capture_output=True).stdout
            with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
                tar.extractall(scratch)
            subprocess.run(["cmake", "--preset", "default"], cwd=tree, env=environment,
                           check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(tree, "build", "default", "CPackConfig.cmake")) as f:
                found = re.search(r'set\(CPACK_KORVANEL_SOURCE_DATE_EPOCH "(\d+)"\)', f.read())
        self.assertEqual(int(found[1]), expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
