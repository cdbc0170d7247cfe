# SPDX-License-Identifier: ISC
"""Rewrites a zip in place with every member stored, as PKUNZIP 1.x reads it: cpack deflates
every member, which only PKUNZIP 2.x opens ("version 2.0 needed"). The names, dates and order
stay; each member is marked as made on MS-DOS, needing version 1.0 to extract.

Usage: stored_zip.py ZIP"""

import sys
import zipfile

EXTRACT_VERSION = 10  # 1.0: stored members, no directory entries, no zip64
MS_DOS = 0


def main(path):
    with zipfile.ZipFile(path) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for old, data in members:
            info = zipfile.ZipInfo(old.filename, old.date_time)
            info.compress_type = zipfile.ZIP_STORED
            info.create_system = MS_DOS
            info.create_version = info.extract_version = EXTRACT_VERSION
            info.external_attr = 0  # a plain file: not read-only, hidden or system
            archive.writestr(info, data)


if __name__ == "__main__":
    main(sys.argv[1])
