# SPDX-License-Identifier: ISC
"""Power cuts on FreeDOS's kernel (freedos_powercut.py): a cut at every sector write FreeDOS
makes to the board's disk while KORVANEL.COM replaces a bulletin or writes a board's first, on
FAT12 and FAT16, as DOS 2.10 and as its own 7.10, and the next night's run from a state of each
kind. The program as built must leave no bad state and every next night whole; KVWEAK.COM, which
deletes the bulletin before it writes the new one, must leave some."""

import os
import shutil
import tempfile
import unittest

import freedos
import freedos_powercut
from dos_powercut import print_bad


class PowerCut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = None
        if freedos.missing():
            return
        build = os.environ["KORVANEL_DOS_DIR"]
        programs = {"as built": os.path.join(build, "KORVANEL.COM"),
                    "weakened": os.path.join(build, "tests", "dos", "KVWEAK.COM")}
        work = tempfile.mkdtemp(prefix="freedos-powercut.")
        try:
            cls.table = freedos_powercut.measure(programs, work)
        finally:
            shutil.rmtree(work)
        print()
        freedos_powercut.print_table(cls.table, "A cut at every disk write on FreeDOS, then the "
                                                "next night:")
        print_bad(cls.table.rows, "as built")

    def setUp(self):
        if self.table is None:
            self.skipTest(freedos.missing())

    def rows(self, program):
        return [(f"bulletin before: {was}, {disk}, {version}", row)
                for (name, was, disk, version), row in self.table.rows.items() if name == program]

    def test_no_cut_damages_or_loses_the_bulletin_and_every_next_night_mends_it(self):
        for case, row in self.rows("as built"):
            with self.subTest(case):
                self.assertEqual((row.bad, row.next_bad), (0, 0),
                                 "\n".join(map(str, row.bad_cuts)))

    def test_the_weakened_copy_is_caught(self):
        for case, row in self.rows("weakened"):
            with self.subTest(case):
                self.assertGreater(row.bad, 0)


if __name__ == "__main__":
    unittest.main()
