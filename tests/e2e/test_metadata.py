# SPDX-License-Identifier: ISC
"""Who may read and write the new bulletin, where real boards keep their files: shared group
directories, access lists, sticky and set-group-ID directories, user namespaces and file systems
that refuse a change of owner or mode. The new file has the old one's owner, group, mode and
access list where the run may give them, and what any new file there gets where there was none.
"""

import datetime
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

from harness import BoardTestCase, as_user, run, tool

WHEN = "2026-12-23 12:00:00"
TODAY = datetime.date(2026, 12, 23)
IS_ROOT = os.geteuid() == 0

SYSOP, OTHER_SYSOP, BOARD = 1001, 1002, 2000  # two sysops and the board's group
ROOT = None
IN_GROUP = (SYSOP, (SYSOP, BOARD))  # a run's user and all its groups
ALONE = (SYSOP, (SYSOP,))
OLD = "as the old bulletin's"
# 130 named entries: over 1024 bytes as the kernel stores them.
MANY_ENTRIES = ",".join(f"u:{3000 + n}:r" for n in range(130))


def minimal(mode):
    """getfacl's words for a file with no access list beyond its mode."""
    def bits(b):
        return ("r" if b & 4 else "-") + ("w" if b & 2 else "-") + ("x" if b & 1 else "-")
    return f"user::{bits(mode >> 6)}\ngroup::{bits(mode >> 3 & 7)}\nother::{bits(mode & 7)}\n"


def access_list(path):
    shown = subprocess.run([tool("getfacl"), "-cpn", path], capture_output=True, text=True,
                           check=True).stdout
    return shown.rstrip("\n") + "\n"


def metadata(path):
    st = os.stat(path)
    return st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode), access_list(path)


def refused(message, location):
    return ("refused", message, location)


# (case, directory: mode, group, default access list; old bulletin: mode, owner, group, access
#  list, or None; who runs, umask; the new bulletin's owner, group, mode and access list, or the
#  refusal, which leaves the old bulletin and the directory as they were)
CASES = [
    ("root keeps owner, group and mode whatever the umask", (0o755, 0, None),
     (0o640, OTHER_SYSOP, BOARD, None), ROOT, 0o077, (OTHER_SYSOP, BOARD, 0o640, minimal(0o640))),
    ("a sysop of the board's group keeps its group", (0o775, BOARD, None),
     (0o660, OTHER_SYSOP, BOARD, None), IN_GROUP, 0o022, (SYSOP, BOARD, 0o660, minimal(0o660))),
    ("a sysop outside the group keeps the file as his own", (0o777, 0, None),
     (0o666, OTHER_SYSOP, BOARD, None), ALONE, 0o022, (SYSOP, SYSOP, 0o666, minimal(0o666))),
    # Outside the group, the board's members would read the new file as others do.
    ("a sysop outside the group: a group others cannot match is refused", (0o777, 0, None),
     (0o640, SYSOP, BOARD, None), ALONE, 0o022, refused("Path/File access error", "00C0")),
    ("a sysop outside the group: a group others can match", (0o777, 0, None),
     (0o644, SYSOP, BOARD, None), ALONE, 0o022, (SYSOP, SYSOP, 0o644, minimal(0o644))),
    # The new file cannot be opened for reading: its flush after the move goes through the
    # writer's handle.
    ("a sysop's bulletin he may write but not read", (0o777, 0, None), (0o200, SYSOP, SYSOP, None),
     ALONE, 0o022, (SYSOP, SYSOP, 0o200, minimal(0o200))),
    ("a set-group-ID directory gives its group", (0o2777, BOARD, None),
     (0o666, OTHER_SYSOP, BOARD, None), ALONE, 0o022, (SYSOP, BOARD, 0o666, minimal(0o666))),
    ("named entries are kept", (0o755, 0, None), (0o640, OTHER_SYSOP, BOARD, "u:1003:rw"), ROOT,
     0o022, (OTHER_SYSOP, BOARD, OLD, OLD)),
    ("a list of over 1024 bytes is kept", (0o755, 0, None),
     (0o640, OTHER_SYSOP, BOARD, MANY_ENTRIES), ROOT, 0o022, (OTHER_SYSOP, BOARD, OLD, OLD)),
    ("a default list is not given to a bulletin that had none", (0o755, 0, "u:1003:rw,g::r,o::r"),
     (0o664, 0, 0, None), ROOT, 0o022, (0, 0, 0o664, minimal(0o664))),
    ("a new bulletin gets the directory's default list", (0o755, 0, "u:1003:rw,g::r,o::r"), None,
     ROOT, 0o022,
     (0, 0, 0o664, "user::rw-\nuser:1003:rw-\ngroup::r--\nmask::rw-\nother::r--\n")),
    ("a new bulletin gets the umask", (0o755, 0, None), None, ROOT, 0o027,
     (0, 0, 0o640, minimal(0o640))),
    ("a sticky directory: another user's bulletin is refused", (0o1777, 0, None),
     (0o666, OTHER_SYSOP, OTHER_SYSOP, None), ALONE, 0o022,
     refused("Path/File access error", "0020")),
    ("a sticky directory: one's own bulletin", (0o1777, 0, None), (0o644, SYSOP, SYSOP, None),
     ALONE, 0o022, (SYSOP, SYSOP, 0o644, minimal(0o644))),
    ("a sticky directory: root overrides owners", (0o1777, 0, None),
     (0o666, OTHER_SYSOP, OTHER_SYSOP, None), ROOT, 0o022,
     (OTHER_SYSOP, OTHER_SYSOP, 0o666, minimal(0o666))),
]


@unittest.skipUnless(IS_ROOT, "needs root to stage other users' files")
class Metadata(BoardTestCase):
    def stage(self, directory, old):
        mode, group, default = directory
        os.chown(self.dir, 0, group)
        os.chmod(self.dir, mode)
        subprocess.run([tool("setfacl"), "-bk", self.dir], check=True)
        if default:
            subprocess.run([tool("setfacl"), "-d", "-m", default, self.dir], check=True)
        if old:
            old_mode, owner, old_group, entries = old
            self.write_old(mode=old_mode)
            os.chown(self.path(), owner, old_group)
            os.chmod(self.path(), old_mode)
            subprocess.run([tool("setfacl"), "-b", self.path()], check=True)  # not the default's
            os.chmod(self.path(), old_mode)
            if entries:
                subprocess.run([tool("setfacl"), "-m", entries, self.path()], check=True)

    def run_by(self, who, mask):
        umask = lambda: os.umask(mask)  # noqa: E731
        if who is ROOT:
            return self.run_korvanel(when=WHEN, preexec_fn=umask)
        uid, groups = who
        return self.run_as_user(as_user(WHEN, uid, groups[1:]), preexec_fn=umask)

    def test_owner_group_mode_and_access_list(self):
        for case, directory, old, who, mask, expected in CASES:
            with self.subTest(case=case):
                if os.path.lexists(self.path()):
                    os.unlink(self.path())
                self.stage(directory, old)
                before = metadata(self.path()) if old else None
                result = self.run_by(who, mask)
                if expected[0] == "refused":
                    self.assert_refused(result, *expected[1:])
                    self.assertEqual(metadata(self.path()), before)
                    continue
                self.assert_succeeded(result, TODAY)
                uid, gid, mode, acl = expected
                self.assertEqual(metadata(self.path()),
                                 (uid, gid, before[2] if mode is OLD else mode,
                                  before[3] if acl is OLD else acl))


@unittest.skipUnless(IS_ROOT, "needs root to stage other users' files")
class Containers(BoardTestCase):
    def test_root_of_a_user_namespace_cannot_give_the_file_away(self):
        # As in a rootless container: the old owner is no one the namespace knows (it reads as
        # 65534), and chown to it fails; the run keeps the file as its own and goes on.
        os.chmod(self.dir, 0o777)
        self.write_old(mode=0o666)
        os.chown(self.path(), OTHER_SYSOP, BOARD)
        words = as_user(WHEN, SYSOP, then=(tool("unshare"), "--user", "--map-root-user"))
        # A chroot, or a kernel that allows no user namespaces to users, cannot stage it.
        probe = subprocess.run([*words[:words.index("env")], "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest(f"no user namespace for a user here: {probe.stderr.strip()}")
        self.assert_succeeded(self.run_as_user(words), TODAY)
        self.assertEqual(metadata(self.path()), (SYSOP, SYSOP, 0o666, minimal(0o666)))


@unittest.skipUnless(IS_ROOT and os.path.exists("/dev/fuse"), "needs root and FUSE (/dev/fuse)")
class OwnerRefusingFileSystem(BoardTestCase):
    """A bindfs view that refuses every change of owner or of mode, as some FUSE and FAT mounts
    do: the run keeps what it can, and refuses only where the board would lose access."""

    def mount(self, *options):
        source = tempfile.mkdtemp(prefix="korvanel-under-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        board = tempfile.mkdtemp(prefix="board-", dir=self.dir)
        subprocess.run([tool("bindfs"), *options, source, board], check=True)
        self.addCleanup(subprocess.run, [tool("umount"), board], check=True)
        self.assertTrue(os.path.ismount(board))
        return source, board

    def test_owner_that_cannot_be_set_is_no_failure(self):
        source, board = self.mount("--chown-deny", "--chgrp-deny")
        self.write_old(mode=0o644)
        shutil.move(self.path(), os.path.join(source, "quotes.bbs"))
        os.chown(os.path.join(source, "quotes.bbs"), OTHER_SYSOP, BOARD)
        result = run(board, when=WHEN, preexec_fn=lambda: os.umask(0o022))
        self.assertEqual((result.returncode, result.stdout), (0, b""), result.stderr)
        self.assertEqual(os.listdir(board), ["quotes.bbs"])
        st = os.stat(os.path.join(board, "quotes.bbs"))
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (0, 0o644))

    def test_mode_that_cannot_be_set_is_refused_only_where_the_board_loses_access(self):
        # (mount options, umask, old mode, replaced); --perms shows every file as a FAT mount
        # does, with the same mode whatever was asked.
        for options, mask, old_mode, replaced in (
                (("--chmod-deny",), 0o022, 0o644, True),
                (("--chmod-deny",), 0o077, 0o644, False),  # the board could no longer read it
                (("--chmod-deny", "--perms=a+rw"), 0o077, 0o644, True)):
            with self.subTest(options=options, umask=oct(mask), old=oct(old_mode)):
                source, board = self.mount(*options)
                bulletin = os.path.join(source, "quotes.bbs")
                with open(bulletin, "wb") as f:
                    f.write(b"old")
                os.chmod(bulletin, old_mode)
                result = run(board, when=WHEN, preexec_fn=lambda: os.umask(mask))
                self.assertEqual(os.listdir(board), ["quotes.bbs"])
                with open(bulletin, "rb") as f:
                    written = f.read() != b"old"
                self.assertEqual((result.returncode, written), (0 if replaced else 1, replaced))


if __name__ == "__main__":
    unittest.main()
