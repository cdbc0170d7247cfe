# SPDX-License-Identifier: ISC
"""The DOS tests' table of cases, one for every DOS the suite runs KORVANEL.COM on: DOSBox's own
(test_dos.py) and FreeDOS's kernel (test_freedos.py). What a case leaves may differ by DOS; the
table says where, by the DOS's name."""

import os
import tempfile

from harness import OLD_BULLETIN, run

OTHER_BULLETIN = (b" \r\n A newer bulletin, left by a run cut off\r\n"
                  b" Elsewhere BBS (802) 555-0100\r\n")

ACCESS = "Path/File access error"
NOT_FOUND = "File not found"
DISK_FULL = "Disk full"
TOO_MANY = "Too many files"
DENIED = "Permission denied"


def plain(state):
    """An image's entries without the archive bit, which DOS sets on every file it writes."""
    return {name: (attributes.replace("A", ""), data) for name, (attributes, data) in
            state.items()}


REPLACED = None  # the case's outcome: the bulletin replaced, only the named files left besides
DIRECTORY, LABEL = "a directory", "the volume label"  # what a name on the disk may be besides
DISK = "every cluster"  # what a case fills: that, or all but this many root directory entries
PROTECTED = "write-protected"  # or the disk is write-protected, which DOSBox cannot stage
# The names DOSBox's own unique-name call gives after every start, and files of them.
DOSBOX_NAMES = {"NWLRBBMQ": bytes(range(256)) * 11 + bytes(84),
                "BHCDARZO": (b"read-only\r\n", "+r"),
                "WKKYHIDD": (b"hidden\r\n", "+h"),
                "QSCDXRJM": DIRECTORY}
UNFINISHED = b" \r\n Only 5 Sh"


# name: (files on the disk before, as name: bytes or (bytes, mattrib's words), DIRECTORY or
# LABEL; what is then filled, DISK or the root directory to so many free entries; the outcome,
# REPLACED or the report's message and location with everything left as it was, or these by
# the DOS's name where DOSes differ (a DOS not named cannot stage the case); files left besides
# the bulletin, as name: (attributes, bytes, or None for a directory)).
CASES = {
    "no bulletin yet": ({}, None, REPLACED, {}),
    "an empty bulletin": ({"QUOTES.BBS": b""}, None, REPLACED, {}),
    "a bulletin of many clusters": ({"QUOTES.BBS": bytes(range(256)) * 80}, None, REPLACED, {}),
    "read-only": ({"QUOTES.BBS": (OLD_BULLETIN, "+r")}, None, (ACCESS, "0010"), {}),
    "hidden": ({"QUOTES.BBS": (OLD_BULLETIN, "+h")}, None, (NOT_FOUND, "0010"), {}),
    "system": ({"QUOTES.BBS": (OLD_BULLETIN, "+s")}, None, (NOT_FOUND, "0010"), {}),
    "a directory": ({"QUOTES.BBS": DIRECTORY}, None, (ACCESS, "0010"), {}),
    # DOSBox takes the label for a file of that name; a DOS kernel passes over it.
    "the volume label": ({"QUOTES  BBS": LABEL}, None,
                         {"DOSBox": (ACCESS, "0010"), "FreeDOS": REPLACED}, {}),
    "a full disk": ({"QUOTES.BBS": OLD_BULLETIN}, DISK, (DISK_FULL, "00A0"), {}),
    "a full disk, no bulletin yet": ({}, DISK, (DISK_FULL, "00A0"), {}),
    # DOSBox's rename takes a free entry; its create in a full root says "not found". A DOS
    # kernel renames in place: the one entry is room enough.
    "a root with one free entry": ({"QUOTES.BBS": OLD_BULLETIN}, 1,
                                   {"DOSBox": (TOO_MANY, "0090"), "FreeDOS": REPLACED}, {}),
    "a root with one free entry, no bulletin yet": (
        {}, 1, {"DOSBox": (TOO_MANY, "0090"), "FreeDOS": REPLACED}, {}),
    "a root with no free entry": ({"QUOTES.BBS": OLD_BULLETIN}, 0, (TOO_MANY, "0050"), {}),
    "a write-protected floppy": ({"QUOTES.BBS": OLD_BULLETIN}, PROTECTED,
                                 {"FreeDOS": (DENIED, "0050")}, {}),
    # Files of the program's names that a run cut off left, or an older version wrote: the
    # sysop's, never removed or written over.
    "an older version's leftover": ({"KORVANEL.TMP": OTHER_BULLETIN}, None, REPLACED,
                                    {"KORVANEL.TMP": ("", OTHER_BULLETIN)}),
    "an older version's leftovers beside the bulletin": (
        {"QUOTES.BBS": OLD_BULLETIN, "KORVANEL.TMP": (OTHER_BULLETIN, "+r"),
         "KORVANEL.NEW": UNFINISHED}, None, REPLACED,
        {"KORVANEL.TMP": ("R", OTHER_BULLETIN), "KORVANEL.NEW": ("", UNFINISHED)}),
    "a run's unfinished file": (
        {"QUOTES.BBS": OLD_BULLETIN, "KV0A1B2C.NEW": UNFINISHED}, None, REPLACED,
        {"KV0A1B2C.NEW": ("", UNFINISHED)}),
    "a run's old bulletin set aside": (
        {"KV0A1B2C.OLD": OTHER_BULLETIN}, None, REPLACED,
        {"KV0A1B2C.OLD": ("", OTHER_BULLETIN)}),
    "files of the names DOSBox makes unique": (
        {"QUOTES.BBS": OLD_BULLETIN, **DOSBOX_NAMES}, None, REPLACED,
        {"NWLRBBMQ": ("", DOSBOX_NAMES["NWLRBBMQ"]), "BHCDARZO": ("R", b"read-only\r\n"),
         "WKKYHIDD": ("H", b"hidden\r\n"), "QSCDXRJM": ("", None)}),
}


def staged(outcome, dos):
    """Whether DOS can stage a case of this outcome."""
    return not isinstance(outcome, dict) or dos in outcome


def on(outcome, dos):
    """A case's outcome on DOS."""
    return outcome[dos] if isinstance(outcome, dict) else outcome


def linux_bulletin(when):
    """The bulletin the Linux build writes on the same date, with the same settings."""
    with tempfile.TemporaryDirectory() as board:
        result = run(board, when=when)
        assert result.returncode == 0, result
        with open(os.path.join(board, "quotes.bbs"), "rb") as f:
            return f.read()
