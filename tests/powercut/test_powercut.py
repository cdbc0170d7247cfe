# SPDX-License-Identifier: ISC
"""A sample of the power-cut replay (bench/powercut.sh runs all of it): Debian's kernel under
QEMU, each file system's crash states checked (the write under way torn), and the program
weakened to show that the check fails on every file system."""
import os
import platform
import shutil
import tempfile
import unittest

import powercut

# Either flush after the move makes it durable on these file systems, so skipping only the
# directory's cannot fail: bench/powercut.sh shows it, the sample leaves it out.
MUST_FAIL = ["all", "after-rename"]
PROGRAMS = ["qemu-system-x86_64", "busybox", "cpio", "mkfs.ext4", "mkfs.xfs", "mkfs.btrfs",
            "mkfs.fat", "e2fsck", "xfs_repair", "btrfs", "fsck.fat", "cc", "apt-get", "dpkg-deb"]


class PowerCut(unittest.TestCase):
    def test_a_cut_never_loses_the_bulletin_and_a_weakened_program_is_caught(self):
        if platform.machine() != "x86_64":
            self.skipTest("the guest is an x86-64 Debian kernel, emulated only on x86-64 here")
        missing = [name for name in PROGRAMS if shutil.which(name) is None]
        self.assertEqual(missing, [], "run scripts/run-tests.sh, which installs them")
        cache = os.environ["KORVANEL_POWERCUT_CACHE"]
        os.makedirs(cache, exist_ok=True)
        names = list(powercut.FILE_SYSTEMS)
        with tempfile.TemporaryDirectory(prefix="powercut.") as work:
            box = powercut.Box(cache, work, os.environ["KORVANEL"])
            table = powercut.measure(box, names, MUST_FAIL, *powercut.SAMPLE, powercut.cores())
        powercut.print_table(table, names, MUST_FAIL)
        for name in names:
            with self.subTest(file_system=name):
                counts = table[name, None]
                self.assertGreater(counts.states, 0)
                self.assertEqual(counts.faults, [])
            for weakening in MUST_FAIL:
                with self.subTest(file_system=name, weakened=weakening):
                    self.assertGreater(len(table[name, weakening].faults), 0)
        self.assertGreater(sum(table[name, None].torn for name in names), 0)


if __name__ == "__main__":
    unittest.main()
