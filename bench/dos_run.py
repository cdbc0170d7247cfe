#!/usr/bin/python3
# SPDX-License-Identifier: ISC
"""What one run of KORVANEL.COM costs: the instructions it executes and the DOS calls it makes,
counted on an emulated 386 (Debian's python3-unicorn) under the small DOS the tests use, whose
own work is not counted. Repeatable, unlike a timing. With the tests' helpers on PYTHONPATH, as
they find them: PYTHONPATH=tests/dos bench/dos_run.py [KORVANEL.COM]"""

import os
import sys

from emulated_dos import Dos

here = os.path.dirname(os.path.abspath(__file__))

OLD = b" \r\nold\r\n\r\n"
RUNS = (("replacing a bulletin", {"QUOTES.BBS": OLD}, {}),
        ("creating the bulletin", {}, {}),
        ("refusing a read-only one", {"QUOTES.BBS": OLD}, {"QUOTES.BBS": 0x01}))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "dos",
                                                              "KORVANEL.COM")
    with open(path, "rb") as f:
        program = f.read()
    print(f"{'run':<28} {'instructions':>12} {'DOS calls':>10}  ERRORLEVEL")
    for name, files, attributes in RUNS:
        dos = Dos(files, attributes=attributes).run(program)
        print(f"{name:<28} {dos.instructions:>12} {dos.calls:>10}  {dos.exit_code}")
        if dos.exit_code == 0:  # what was counted was a whole run
            assert set(dos.files) == {"QUOTES.BBS"}, dos.files
            assert dos.files["QUOTES.BBS"].count(b"\r\n") == 3, dos.files


if __name__ == "__main__":
    main()
