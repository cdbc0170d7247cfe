#!/usr/bin/python3
# SPDX-License-Identifier: ISC
"""Two DOSBox nodes on one host folder, started together, each running KORVANEL.COM a few times a
round, as a multi-node board's nightly events may: counts the rounds whose runs all ended with
ERRORLEVEL 0 and left the bulletin whole and nothing else, and prints every other. Needs the
host build for the harness (KORVANEL, KORVANEL_SIGN_OFF_FILE) and KORVANEL_DOS_DIR, as the DOS
tests do, and their helpers on PYTHONPATH, as they find them. Usage:
PYTHONPATH=tests/e2e:tests/dos bench/dos_nodes.py [ROUNDS [RUNS [VERSION]]], VERSION as DOSBox's
"ver set" takes it ("2 10")."""

import collections
import datetime
import sys

from dosbox import race
from harness import expected_bulletin


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    version = sys.argv[3] if len(sys.argv) > 3 else None
    bulletin = expected_bulletin(datetime.date(2024, 12, 20))
    tally = collections.Counter()
    for number, (ended, files) in enumerate(race(rounds, runs, version)):
        good = ended == [(["0"] * runs, b"")] * 2 and files == {"QUOTES.BBS": bulletin}
        tally["whole" if good else "other"] += 1
        if not good:
            print(f"round {number}: {ended} {sorted(files)}", flush=True)
    print(f"{rounds} rounds of two nodes, {runs} runs each: {tally['whole']} whole, "
          f"{tally['other']} other")
    return 1 if tally["other"] else 0


if __name__ == "__main__":
    sys.exit(main())
