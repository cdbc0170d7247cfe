# SPDX-License-Identifier: ISC
"""repack.py's DOS zip at the ends of DOS's time: its dates run from 1980 to 2107 in steps of two
seconds, in UTC, and a SOURCE_DATE_EPOCH beyond them still makes a zip, at the nearest end; the
members come out stored and in name order whatever order cpack wrote them in.

Usage: repack_test.py SOURCE_DIR"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

REPACK = os.path.join(sys.argv[1], "packaging", "repack.py")


class DosTimes(unittest.TestCase):
    def test_each_epoch_in_dos_time(self):
        rows = [
            (0, (1980, 1, 1, 0, 0, 0)),  # before DOS's first day
            (315532801, (1980, 1, 1, 0, 0, 0)),  # its first odd second
            (1798930395, (2027, 1, 2, 22, 53, 14)),  # in UTC, whatever TZ says
            (2**33, (2107, 12, 31, 23, 59, 58)),  # after its last
        ]
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "KORV100.ZIP")
            for epoch, expected in rows:
                with self.subTest(epoch=epoch):
                    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
                        archive.writestr("README.TXT", b"read me\r\n" * 40)
                        archive.writestr("KORVANEL.COM", b"\xc3")
                    subprocess.run([sys.executable, REPACK, "--dos", path, str(epoch)], check=True,
                                   env={**os.environ, "TZ": "Pacific/Kiritimati"})
                    with zipfile.ZipFile(path) as archive:
                        found = [(i.filename, i.date_time, i.compress_type)
                                 for i in archive.infolist()]
                    self.assertEqual(found, [("KORVANEL.COM", expected, zipfile.ZIP_STORED),
                                             ("README.TXT", expected, zipfile.ZIP_STORED)])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
