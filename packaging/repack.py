# SPDX-License-Identifier: ISC
"""Rewrites a package that cpack made, in place, so that the same files give the same bytes on
any machine, in any folder, time zone or umask: every member in name order, owned by root, its
time SOURCE_DATE_EPOCH, its mode 0755 or 0644 (directories and what anyone may run, the rest),
every gzip stream without a name or time, as `gzip -n` writes it.

cpack leaves the order of a zip's members to the file system, writes its times in the build
machine's time zone, and counts a .deb's Installed-Size in the file system's sizes of its
folders; here each is put right, Installed-Size reckoned as dpkg-gencontrol does it.

Usage: repack.py [--dos] PACKAGE SOURCE_DATE_EPOCH (a .deb, a .tar.gz or a zip)
--dos: a zip for PKUNZIP 1.x, which only opens stored members: each stored, marked as made on
MS-DOS, needing version 1.0 to extract, with no attributes (not read-only, hidden or system).
A zip's times are DOS's, from 1980 to 2107 in steps of 2 seconds: a SOURCE_DATE_EPOCH outside
those years is taken as the nearest end, and an odd second as the one before."""

import datetime
import io
import sys
import tarfile
import zipfile
import zlib

DOS_EXTRACT_VERSION = 10  # 1.0: stored members, no directory entries, no zip64
MS_DOS, UNIX = 0, 3
DOS_FIRST = datetime.datetime(1980, 1, 1)
DOS_LAST = datetime.datetime(2107, 12, 31, 23, 59, 58)


def mode(executable):
    return 0o755 if executable else 0o644


def dos_time(epoch):
    """The zip's local time of the epoch, in UTC: the same zip wherever it is made."""
    moment = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=epoch)
    return min(max(moment, DOS_FIRST), DOS_LAST).timetuple()[:6]


def repack_zip(path, epoch, dos):
    with zipfile.ZipFile(path) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    members.sort(key=lambda member: member[0].filename.split("/"))
    with zipfile.ZipFile(path, "w") as archive:
        for old, data in members:
            info = zipfile.ZipInfo(old.filename, dos_time(epoch))
            if dos:
                info.compress_type = zipfile.ZIP_STORED
                info.create_system = MS_DOS
                info.create_version = info.extract_version = DOS_EXTRACT_VERSION
                info.external_attr = 0
            else:
                directory = old.is_dir()
                info.create_system = UNIX  # whatever machine runs this, as cpack marked them
                info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
                info.external_attr = mode(directory or old.external_attr >> 16 & 0o111) << 16
                info.external_attr |= (0o040000 << 16 | 0x10) if directory else 0o100000 << 16
            archive.writestr(info, data, compresslevel=9)


def gzip_n(data):
    """gzip -9n: deflated at the best level, with neither a name nor a time in the header."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    return compressor.compress(data) + compressor.flush()


def repack_tar(data, epoch, edit=None):
    """A gzip'd tar rewritten; EDIT(name, bytes) may give a member's bytes anew."""
    members = []
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:gz") as archive:
        for old in archive.getmembers():
            if not (old.isfile() or old.isdir()):
                raise SystemExit(f"repack.py: {old.name}: only files and folders are packed")
            content = archive.extractfile(old).read() if old.isfile() else b""
            if edit:
                content = edit(old.name, content)
            members.append((old, content))
    members.sort(key=lambda member: member[0].name.rstrip("/").split("/"))
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for old, content in members:
            info = tarfile.TarInfo(old.name)
            info.type = old.type
            info.mode = mode(old.isdir() or old.mode & 0o111)
            info.size = len(content)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            archive.addfile(info, io.BytesIO(content))
    return gzip_n(out.getvalue()), [(old, len(content)) for old, content in members]


def ar_members(data):
    if not data.startswith(b"!<arch>\n"):
        raise SystemExit("repack.py: not an ar archive")
    at, found = 8, []
    while at < len(data):
        name, size = data[at:at + 16].strip().rstrip(b"/"), int(data[at + 48:at + 58])
        found.append((name.decode(), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return found


def installed_size(members):
    """In KiB, as dpkg-gencontrol counts it: each file's size rounded up, 1 for anything else."""
    return sum(-(-size // 1024) if old.isfile() else 1 for old, size in members)


def repack_deb(path, epoch):
    with open(path, "rb") as f:
        members = dict(ar_members(f.read()))
    if list(members) != ["debian-binary", "control.tar.gz", "data.tar.gz"]:
        raise SystemExit(f"repack.py: unexpected members {list(members)}")
    data, listing = repack_tar(members["data.tar.gz"], epoch)
    size = installed_size(listing)

    def control(name, content):
        if name.removeprefix("./") != "control":
            return content
        lines = [f"Installed-Size: {size}" if line.startswith("Installed-Size:") else line
                 for line in content.decode().split("\n")]
        return "\n".join(lines).encode()

    control_tar, _ = repack_tar(members["control.tar.gz"], epoch, control)
    out = bytearray(b"!<arch>\n")
    for name, content in (("debian-binary", members["debian-binary"]),
                          ("control.tar.gz", control_tar), ("data.tar.gz", data)):
        out += f"{name:<16}{epoch:<12}{0:<6}{0:<6}{100644:<8}{len(content):<10}`\n".encode()
        out += content + b"\n" * (len(content) % 2)
    with open(path, "wb") as f:
        f.write(out)


def main(arguments):
    dos = arguments[:1] == ["--dos"]
    path, epoch = arguments[dos:]
    epoch = int(epoch)
    if path.endswith(".deb"):
        repack_deb(path, epoch)
    elif path.endswith(".tar.gz"):  # the source package
        with open(path, "rb") as f:
            data, _ = repack_tar(f.read(), epoch)
        with open(path, "wb") as f:
            f.write(data)
    else:
        repack_zip(path, epoch, dos)


if __name__ == "__main__":
    main(sys.argv[1:])
