# SPDX-License-Identifier: ISC
"""Power cuts under DOSBox (dos_powercut.py): a cut after every write DOSBox makes to the disk
while KORVANEL.COM replaces a bulletin or writes a board's first, on FAT12 and FAT16, as DOS 5.0
and 2.10, and the next night's run from each cut state. The program as built must leave no bad
state; KVWEAK.COM, which deletes the bulletin before it writes the new one, must leave some on
every disk and DOS where there is an old bulletin to lose. bench/dos_powercut.sh cuts the next
night's run too."""

import os
import tempfile
import unittest

import dos_powercut



def programs():
    build = os.environ["KORVANEL_DOS_DIR"]
    return {"as built": os.path.join(build, "KORVANEL.COM"),
            "weakened": os.path.join(build, "tests", "dos", "KVWEAK.COM")}


class PowerCut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="dos-powercut.") as work:
            cls.table, _ = dos_powercut.measure(programs(), work)
        print()
        dos_powercut.print_table(cls.table, "A cut in the night's run, then the next night:")
        dos_powercut.print_bad(cls.table, "as built")

    def test_no_cut_damages_or_loses_the_bulletin_and_every_next_night_mends_it(self):
        dos_powercut.assert_no_bad_state(self, dos_powercut.rows(self.table, "as built"))

    def test_the_weakened_copy_is_caught(self):
        # Where there is an old bulletin, which it deletes too soon.
        dos_powercut.assert_bad_states(self, dos_powercut.rows(self.table, "weakened", "old"))


if __name__ == "__main__":
    unittest.main()
