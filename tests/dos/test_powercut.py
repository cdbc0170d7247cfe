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

    def rows(self, program, before=None):
        return [(f"bulletin before: {was}, {disk}, {version}", row)
                for (name, was, disk, version), row in self.table.items()
                if name == program and before in (None, was)]

    def test_no_cut_damages_or_loses_the_bulletin_and_every_next_night_mends_it(self):
        for case, row in self.rows("as built"):
            with self.subTest(case):
                self.assertEqual((row.bad, row.next_bad), (0, 0),
                                 "\n".join(map(str, row.bad_cuts)))

    def test_the_weakened_copy_is_caught(self):
        for case, row in self.rows("weakened", before="old"):  # which it deletes too soon
            with self.subTest(case):
                self.assertGreater(row.bad, 0)


if __name__ == "__main__":
    unittest.main()
