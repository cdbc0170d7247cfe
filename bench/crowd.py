#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Runs at once in one folder on a FUSE mount (bindfs over the folder's own file system): ROUNDS
rounds of N runs started together, while a reader polls the bulletin. Counts the runs that exited
other than 0 (with their reports), the reads that found the bulletin missing or not whole, and
what was left beside it after each round. As root (the mount).

Usage: bench/crowd.py [path/to/korvanel] [N] [ROUNDS]"""

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
KORVANEL = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "default", "korvanel"))
N = int(sys.argv[2]) if len(sys.argv) > 2 else 2
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 300


def main():
    scratch = tempfile.mkdtemp(prefix="korvanel-crowd-")
    source, board = (os.path.join(scratch, name) for name in ("source", "board"))
    os.mkdir(source)
    os.mkdir(board)
    subprocess.run(["bindfs", source, board], check=True)
    try:
        bulletin = os.path.join(board, "quotes.bbs")
        with open(bulletin, "wb") as f:
            f.write(b" \r\nold\r\n\r\n")
        subprocess.run([KORVANEL], cwd=board, check=True)
        with open(bulletin, "rb") as f:
            whole = f.read()
        seen = collections.Counter()
        done = threading.Event()

        def read():
            while not done.is_set():
                seen["reads"] += 1
                try:
                    with open(bulletin, "rb") as f:
                        if f.read() != whole:
                            seen["not whole"] += 1
                except FileNotFoundError:
                    seen["missing"] += 1

        reader = threading.Thread(target=read)
        reader.start()
        failures = collections.Counter()
        leftovers = collections.Counter()
        for _ in range(ROUNDS):
            runs = [subprocess.Popen([KORVANEL], cwd=board, stdout=subprocess.PIPE)
                    for _ in range(N)]
            for run in runs:
                out, _ = run.communicate()
                if run.returncode != 0:
                    failures[(run.returncode, out.strip().decode())] += 1
            for name in os.listdir(board):
                if name != "quotes.bbs":
                    # A FUSE layer's own name for a file replaced while a reader has it open
                    # (.fuse_hidden...) is its to remove; a temporary file would be the run's.
                    leftovers["runs" if ".tmp." in name else "file system"] += 1
        done.set()
        reader.join()
        print(f"{N} at once, {ROUNDS} rounds: {N * ROUNDS} runs, "
              f"{sum(failures.values())} failed; {seen['reads']} reads, "
              f"{seen['missing']} missing, {seen['not whole']} not whole; left after a round: "
              f"{leftovers['runs']} of the runs, {leftovers['file system']} of bindfs's")
        for (status, report), count in failures.most_common():
            print(f"  {count:5} exit {status}: {report}")
    finally:
        subprocess.run(["umount", board], check=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
