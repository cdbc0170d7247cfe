# SPDX-License-Identifier: ISC
"""The FAT reader the DOS tests judge a disk by reads what mtools wrote, on FAT12 and FAT16
volumes of every logical sector size mkfs.fat makes: the sector size is the boot sector's, never
taken for 512."""

import os
import subprocess
import tempfile
import unittest

from fat_volume import Volume
from harness import tool

FILES = {"QUOTES.BBS": b" \r\nA bulletin\r\n Board BBS (802) 555-0143\r\n",
         "BIG.DAT": bytes(range(256)) * 40,  # over several clusters
         "EMPTY.TXT": b""}
VOLUMES = [  # FAT bits, size in KiB, logical sector size
    (12, 1440, 512), (12, 1440, 1024), (12, 2880, 2048), (12, 4096, 4096),
    (16, 16384, 512), (16, 32768, 2048),
]
# Root directory entries filling whole sectors of every size: where they do not, mtools puts the
# data a part-sector early, rounding the root's sectors down where the boot sector's rule rounds
# them up (seen with 224 entries of 2048-byte sectors).
ROOT_ENTRIES = "512"


class Reading(unittest.TestCase):
    def test_files_as_mtools_wrote_them(self):
        for bits, size, sector in VOLUMES:
            with self.subTest(fat=bits, sector=sector), tempfile.TemporaryDirectory() as folder:
                image = os.path.join(folder, "volume.img")
                subprocess.run([tool("mkfs.fat"), "-F", str(bits), "-S", str(sector), "-r",
                                ROOT_ENTRIES, "-C", image, str(size)], check=True,
                               capture_output=True)
                for name, data in FILES.items():
                    source = os.path.join(folder, name)
                    with open(source, "wb") as f:
                        f.write(data)
                    subprocess.run([tool("mcopy"), "-i", image, source, "::" + name], check=True)
                with open(image, "rb") as f:
                    volume = Volume(f.read())
                self.assertEqual((volume.sector, volume.fat12), (sector, bits == 12))
                self.assertEqual(volume.files(), FILES)
                self.assertEqual(volume.faults(), {})
                self.assertEqual(volume.shared, {})
