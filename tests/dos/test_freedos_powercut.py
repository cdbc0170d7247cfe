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

import dos_powercut
import freedos
import freedos_powercut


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
        dos_powercut.print_bad(cls.table.rows, "as built")

    def setUp(self):
        if self.table is None:
            self.skipTest(freedos.missing())

    def test_no_cut_damages_or_loses_the_bulletin_and_every_next_night_mends_it(self):
        dos_powercut.assert_no_bad_state(self, dos_powercut.rows(self.table.rows, "as built"))

    def test_the_weakened_copy_is_caught(self):
        dos_powercut.assert_bad_states(self, dos_powercut.rows(self.table.rows, "weakened"))


if __name__ == "__main__":
    unittest.main()
