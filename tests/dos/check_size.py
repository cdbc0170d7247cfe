# SPDX-License-Identifier: ISC
"""Each DOS program against its byte budget: check_size.py DOS_DIR NAME=BUDGET..., run by CTest.
Prints each program's bytes against its budget, and fails where one is past it, with what each
object of its link puts into the file (from the link's map, its strings counted before the link
merges them) to say where the bytes went."""

import collections
import os
import re
import sys

# The map's lines of an input section: its name, where it goes, its size and the object.
INPUT_SECTION = re.compile(r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+\.o\S*)$")
IN_THE_FILE = (".text", ".rodata", ".data", ".record")  # what objcopy copies out; not .bss


def bytes_by_object(map_path):
    sizes, output = collections.Counter(), None
    with open(map_path) as lines:
        for line in lines:
            if line[:1] == ".":
                output = line.split()[0]
            elif output in IN_THE_FILE and (found := INPUT_SECTION.match(line.rstrip("\n"))):
                name = re.sub(r"^.*[/(]|\.(cpp|S)\.obj\)?$", "", found.group(3))
                sizes[name] += int(found.group(2), 16)
    return sizes


def main(dos_dir, *budgets):
    over = False
    for entry in budgets:
        name, budget = entry.split("=")
        size, budget = os.path.getsize(os.path.join(dos_dir, name)), int(budget)
        room = f"{budget - size:,} left" if size <= budget else f"{size - budget:,} over"
        print(f"{name}: {size:,} of {budget:,} bytes ({room})")
        if size > budget:
            over = True
            for part, part_size in bytes_by_object(os.path.join(dos_dir, name + ".map")).most_common():
                print(f"  {part_size:6,}  {part}")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
