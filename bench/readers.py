#!/usr/bin/env python3
# SPDX-License-Identifier: ISC
"""What a reader of quotes.bbs sees while runs replace it, on each kind of file system a board
may keep it on: a reader polls the file as fast as it can through RUNS runs, and the table counts
its reads that found the file missing, empty or partial. As root (mounts and loop images).

Usage: bench/readers.py [path/to/korvanel] [RUNS]"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
KORVANEL = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(HERE, "..", "build", "default", "korvanel"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 300


def sh(*words):
    return subprocess.run(words, check=True, capture_output=True, text=True).stdout.strip()


@contextlib.contextmanager
def image(scratch, mkfs):
    path = os.path.join(scratch, f"{mkfs}.img")
    with open(path, "wb") as f:
        f.truncate(320 << 20)
    sh(mkfs, *(["-q"] if mkfs != "mkfs.btrfs" else ["-q", "-f"]), path)
    point = tempfile.mkdtemp(dir=scratch)
    sh("mount", "-o", "loop", path, point)
    try:
        yield point
    finally:
        sh("umount", point)


@contextlib.contextmanager
def tmpfs(scratch):
    point = tempfile.mkdtemp(dir=scratch)
    sh("mount", "-t", "tmpfs", "tmpfs", point)
    try:
        yield point
    finally:
        sh("umount", point)


@contextlib.contextmanager
def overlay(scratch):
    parts = [tempfile.mkdtemp(dir=scratch) for _ in range(4)]
    lower, upper, work, point = parts
    sh("mount", "-t", "overlay", "overlay", "-o",
       f"lowerdir={lower},upperdir={upper},workdir={work}", point)
    try:
        yield point
    finally:
        sh("umount", point)


@contextlib.contextmanager
def bindfs(scratch):
    source, point = tempfile.mkdtemp(dir=scratch), tempfile.mkdtemp(dir=scratch)
    sh("bindfs", source, point)
    try:
        yield point
    finally:
        sh("umount", point)


def measure(board):
    with open(os.path.join(board, "quotes.bbs"), "wb") as f:
        f.write(b" \r\nold\r\n\r\n")
    subprocess.run([KORVANEL], cwd=board, check=True)
    with open(os.path.join(board, "quotes.bbs"), "rb") as f:
        whole = f.read()
    seen = {"reads": 0, "missing": 0, "empty or partial": 0}
    done = threading.Event()

    def read():
        while not done.is_set():
            seen["reads"] += 1
            try:
                with open(os.path.join(board, "quotes.bbs"), "rb") as f:
                    if f.read() != whole:
                        seen["empty or partial"] += 1
            except FileNotFoundError:
                seen["missing"] += 1

    reader = threading.Thread(target=read)
    reader.start()
    failed = sum(subprocess.run([KORVANEL], cwd=board).returncode != 0 for _ in range(RUNS))
    done.set()
    reader.join()
    return failed, seen


def main():
    kinds = {"ext4": lambda s: image(s, "mkfs.ext4"), "xfs": lambda s: image(s, "mkfs.xfs"),
             "btrfs": lambda s: image(s, "mkfs.btrfs"), "tmpfs": tmpfs, "overlayfs": overlay,
             "bindfs (FUSE)": bindfs}
    print(f"{'file system':14} {'runs':>5} {'failed':>6} {'reads':>8} {'missing':>8} "
          f"{'partial':>8}")
    scratch = tempfile.mkdtemp(prefix="korvanel-readers-")
    try:
        for name, mount in kinds.items():
            if name.startswith("bindfs") and shutil.which("bindfs") is None:
                print(f"{name:14} skipped: no bindfs")
                continue
            with mount(scratch) as board:
                failed, seen = measure(board)
            print(f"{name:14} {RUNS:5} {failed:6} {seen['reads']:8} {seen['missing']:8} "
                  f"{seen['empty or partial']:8}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
