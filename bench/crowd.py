#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""Runs at once in one folder on a FUSE mount (bindfs over the folder's own file system): ROUNDS
rounds of N runs started together, while a reader polls the bulletin. Counts the runs that exited
other than 0 (with their reports), the reads that found the bulletin missing or not whole, and
what was left beside it after each round. As root (the mount). With LAYER sshfs the mount is an
sshfs one from a private sshd on 127.0.0.1; with VIEWS more than 1, the folder is seen through
that many mounts, as boards on a LAN share one, and the runs and the reads take them in turn.

Usage: bench/crowd.py [path/to/korvanel] [N] [ROUNDS] [bindfs|sshfs [VIEWS]]"""

import collections
import contextlib
import itertools
import os
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import shared_folder  # noqa: E402  (the test suite's own mounts, found beside the bench)

KORVANEL = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "default", "korvanel"))
N = int(sys.argv[2]) if len(sys.argv) > 2 else 2
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 300
LAYER = sys.argv[4] if len(sys.argv) > 4 else "bindfs"
VIEWS = int(sys.argv[5]) if len(sys.argv) > 5 else 1


class Cleanups:
    """What the mounts' helpers ask of a test: somewhere to leave what undoes them."""

    def __init__(self, stack):
        self.addCleanup = stack.callback


def main():
    with contextlib.ExitStack() as stack:
        cleanups = Cleanups(stack)
        source = shared_folder.shared_folder(cleanups)
        if LAYER == "sshfs":
            server = shared_folder.SshServer(cleanups)
            views = [server.mount(cleanups, source) for _ in range(VIEWS)]
        else:
            views = [shared_folder.bindfs_view(cleanups, source) for _ in range(VIEWS)]
        crowd(source, views)


def crowd(source, views):
    with open(os.path.join(source, "quotes.bbs"), "wb") as f:
        f.write(b" \r\nold\r\n\r\n")
    subprocess.run([KORVANEL], cwd=views[0], check=True)
    with open(os.path.join(source, "quotes.bbs"), "rb") as f:
        whole = f.read()
    seen = collections.Counter()
    done = threading.Event()

    def read():
        for turn in itertools.count():
            if done.is_set():
                return
            seen["reads"] += 1
            try:
                with open(os.path.join(views[turn % len(views)], "quotes.bbs"), "rb") as f:
                    if f.read() != whole:
                        seen["not whole"] += 1
            except FileNotFoundError:
                seen["missing"] += 1

    reader = threading.Thread(target=read)
    reader.start()
    failures = collections.Counter()
    leftovers = collections.Counter()
    for _ in range(ROUNDS):
        runs = [subprocess.Popen([KORVANEL], cwd=views[i % len(views)], stdout=subprocess.PIPE)
                for i in range(N)]
        for run in runs:
            out, _ = run.communicate()
            if run.returncode != 0:
                failures[(run.returncode, out.strip().decode())] += 1
        for name in os.listdir(source):
            if name != "quotes.bbs":
                # A FUSE layer's own name for a file replaced while a reader has it open
                # (.fuse_hidden...) is its to remove; a temporary file would be the run's.
                leftovers["runs" if ".tmp." in name else "file system"] += 1
    done.set()
    reader.join()
    print(f"{N} at once, {ROUNDS} rounds, {VIEWS} {LAYER} mount(s): {N * ROUNDS} runs, "
          f"{sum(failures.values())} failed; {seen['reads']} reads, "
          f"{seen['missing']} missing, {seen['not whole']} not whole; left after a round: "
          f"{leftovers['runs']} of the runs, {leftovers['file system']} of {LAYER}'s")
    for (status, report), count in failures.most_common():
        print(f"  {count:5} exit {status}: {report}")


if __name__ == "__main__":
    main()
