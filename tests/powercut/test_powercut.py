# SPDX-License-Identifier: ISC
"""A sample of the power-cut replay (bench/powercut.sh runs all of it): Debian's kernel under
QEMU, each file system's crash states checked, and the program weakened to show that the check
can fail."""
import os
import platform
import shutil
import tempfile
import unittest

import powercut

KORVANEL = os.environ["KORVANEL"]
CACHE = os.environ["KORVANEL_POWERCUT_CACHE"]
RUNS, SUBSETS = 3, 8  # three dated runs; eight sets of lost writes between two flushes
# Either flush after the move makes it durable on these file systems, so skipping only the
# directory's is shown, not required to fail.
MUST_FAIL = ["all", "after-rename"]
PROGRAMS = ["qemu-system-x86_64", "busybox", "cpio", "mkfs.ext4", "mkfs.xfs", "mkfs.btrfs",
            "mkfs.fat", "e2fsck", "xfs_repair", "btrfs", "fsck.fat", "cc", "apt-get", "dpkg-deb"]


class PowerCut(unittest.TestCase):
    def test_a_cut_never_loses_the_bulletin_and_a_weakened_program_is_caught(self):
        if platform.machine() != "x86_64":
            self.skipTest("the guest is an x86-64 Debian kernel, emulated only on x86-64 here")
        missing = [name for name in PROGRAMS if shutil.which(name) is None]
        self.assertEqual(missing, [], "run scripts/run-tests.sh, which installs them")
        os.makedirs(CACHE, exist_ok=True)
        names = list(powercut.FILE_SYSTEMS)
        with tempfile.TemporaryDirectory(prefix="powercut.") as work:
            box = powercut.Box(CACHE, work, KORVANEL)
            table = powercut.measure(box, names, powercut.WEAKENINGS, RUNS, SUBSETS,
                                     powercut.cores())
        powercut.print_table(table, names, powercut.WEAKENINGS)
        for name in names:
            with self.subTest(file_system=name):
                states, bad, faults, _, _ = table[name, None]
                self.assertGreater(states, 0)
                self.assertEqual(bad, 0, faults)
        for weakening in MUST_FAIL:
            with self.subTest(weakened=weakening):
                caught = sum(table[name, weakening][1] for name in names)
                print(f"weakened {weakening}: {caught} bad states")
                self.assertGreater(caught, 0)


if __name__ == "__main__":
    unittest.main()
