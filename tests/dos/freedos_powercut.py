# SPDX-License-Identifier: ISC
"""Power cuts on FreeDOS's kernel. A night's run of KORVANEL.COM replaces a bulletin, or writes a
board's first, on a FAT12 floppy or a FAT16 hard disk, with the board disk behind QEMU's
blklogwrites driver, which logs every sector write the guest makes, in its order, before the
guest sees it done. What DOS's BUFFERS hold is not on the disk until DOS writes it, so a cut after
each write is a cut with the buffers holding the rest; the batch file's last step has DOS write
out what it still holds (FLUSH.COM), and those writes are cut after too, as is each sector of a
write of several. Each cut state is judged as dos_powercut.py judges DOSBox's, and the next
night's run boots from one state of each kind (the same files, faults and fsck.fat findings),
which stands for every state of its kind.

Usage: freedos_powercut.py [KORVANEL.COM [WEAKENED.COM]], in a build's environment: prints the
table and every bad state of the program as built."""

import argparse
import concurrent.futures
import dataclasses
import datetime
import os
import shutil
import tempfile

import freedos
from dos_powercut import (BEFORE, DAY, Cut, Row, apply, cut_image, cut_points, cut_verdict, look,
                          make_image, night_verdict, print_bad)

SECTOR = 512
LOG_MAGIC = 0x6A736677736872  # dm-log-writes' superblock, which blklogwrites writes
DISKS = {"FAT12": freedos.FLOPPY, "FAT16": freedos.HARD_DISK}
# The kernel's two ways: DOS 2.x's create after a look and no commit, and its own 7.10's.
VERSIONS = {"FreeDOS as 2.10": "2.10", "FreeDOS 7.10": None}
BUFFERS = 20  # the boot floppy's own CONFIG.SYS figure


def read_log(path):
    """The logged writes, as (byte offset, bytes), in the order the guest made them; flushes,
    which carry no data, are left out (every write is on the disk before the guest goes on)."""
    with open(path, "rb") as f:
        log = f.read()
    if not log:  # the superblock comes with the first write
        return []
    magic, _, entries = (int.from_bytes(log[at:at + 8], "little") for at in (0, 8, 16))
    sector = int.from_bytes(log[24:28], "little")
    if magic != LOG_MAGIC or sector != SECTOR:
        raise AssertionError(f"not a write log of {SECTOR}-byte sectors: {path}")
    writes, at = [], SECTOR
    for _ in range(entries):
        first, count = (int.from_bytes(log[at + n:at + n + 8], "little") for n in (0, 8))
        data = log[at + SECTOR:at + SECTOR + count * SECTOR]
        if count:
            writes.append((first * SECTOR, data))
        at += SECTOR + count * SECTOR
    return writes


@dataclasses.dataclass
class Night:
    errorlevels: list
    output: bytes
    image: bytes
    writes: list


def night_boot(disk, images, night, program, version, record=False):
    """Night NIGHT's run on each of IMAGES, one board disk each of kind DISK in one boot (a
    floppy boot takes one): each run's Night, its writes logged where RECORD asks."""
    machine = freedos.Machine()
    try:
        machine.copy_to_a(program, name="KORVANEL.COM")
        disks, steps = [], []
        for n, image in enumerate(images):
            board = (machine.add_floppy if disk is freedos.FLOPPY else machine.add_hard_disk)()
            with open(board.path, "wb") as f:
                f.write(image)
            if record:
                board.log = os.path.join(machine.root, f"{board.letter}.log")
                open(board.log, "wb").close()
            disks.append(board)
            steps.append(freedos.run_step(str(n), "A:\\KORVANEL.COM >COM1", board.letter))
        day = DAY + datetime.timedelta(night - 1)
        results = machine.boot(steps, datetime.datetime.combine(day, datetime.time(0, 1)),
                               version, BUFFERS)
        nights = []
        for n, (board, image) in enumerate(zip(disks, images)):
            with open(board.path, "rb") as f:
                after = f.read()
            result = results.get(str(n))
            run = Night([result.errorlevel] if result else [], result.output if result else b"",
                        after, [])
            if record:
                run.writes = read_log(board.log)
                if apply(image, run.writes) != after:
                    raise AssertionError("the logged writes do not give the image the run left")
            nights.append(run)
        return nights
    finally:
        machine.remove()


def kind(state):
    """What makes two cut states alike for the next night: their files, faults and findings."""
    return str(state), tuple((tuple(sorted(names)), tuple(lines)) for names, lines in state.fsck)


@dataclasses.dataclass
class Table:
    rows: dict  # (program, before, disk, version): Row
    boots: dict  # the same: how many next nights were booted, one per kind of state


def measure(programs, work):
    """Each program, with an old bulletin or none (the weakened copy only with one, which it
    loses), on each disk, as each version: the Row of a cut after every write of night 1's run,
    each judged with the next night's run from a state of its kind. Two QEMUs at a time."""
    keys = [(name, before, disk, version) for name in programs for before in BEFORE
            for disk in DISKS for version in VERSIONS
            if name == "as built" or before == "old"]
    table = Table({key: Row() for key in keys}, {})
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        def recorded(key):
            name, before, disk, version = key
            base = make_image(DISKS[disk], BEFORE[before], tempfile.mkdtemp(dir=work))
            run = night_boot(DISKS[disk], [base], 1, programs[name], VERSIONS[version], True)[0]
            if night_verdict(look(DISKS[disk], run.image, work), run.errorlevels, run.output, 1,
                             look(DISKS[disk], base, work)):
                raise AssertionError(f"{key}: the night of the cut did not do its work")
            return base, run

        nights = dict(zip(keys, pool.map(recorded, keys)))
        jobs = []  # (key, images of one boot's next nights, the cuts they stand for)
        for key in keys:
            base, run = nights[key]
            disk = DISKS[key[2]]
            before = look(disk, base, work)
            kinds = {}
            for point in cut_points(run.writes):
                image = cut_image(base, run.writes, point)
                state = look(disk, image, work)
                kinds.setdefault(kind(state), []).append((point, image, state))
            table.boots[key] = len(kinds)
            per_boot = 1 if disk is freedos.FLOPPY else 4
            groups = list(kinds.values())
            for at in range(0, len(groups), per_boot):
                jobs.append((key, before, groups[at:at + per_boot]))

        def next_nights(job):
            key, _, groups = job
            name, _, disk, version = key
            return night_boot(DISKS[disk], [group[0][1] for group in groups], 2, programs[name],
                              VERSIONS[version])

        for (key, before, groups), following in zip(jobs, pool.map(next_nights, jobs)):
            disk = DISKS[key[2]]
            run_length = len(nights[key][1].writes)
            for group, night in zip(groups, following):
                after = look(disk, night.image, work)
                for point, _, state in group:
                    done, sectors = point
                    where = (f"in write {done + 1} of {run_length}, after {sectors} of its "
                             f"sectors" if sectors else f"after write {done} of {run_length}")
                    table.rows[key].add(Cut(
                        1, where, state, cut_verdict(state, before, 1), after,
                        night_verdict(after, night.errorlevels, night.output, 2, state),
                        point, []))
    return table


def print_table(table, title):
    print(f"{title}\n{'program':<10} {'before':<7} {'disk':<6} {'DOS':<16} {'states':>6} "
          f"{'torn':>5} {'bad':>4} {'missing':>8} {'kinds booted':>13} {'next nights bad':>16}")
    for (name, before, disk, version), row in table.rows.items():
        booted = table.boots[(name, before, disk, version)]
        print(f"{name:<10} {before:<7} {disk:<6} {version:<16} {row.states:>6} {row.torn:>5} "
              f"{row.bad:>4} {row.missing:>8} {booted:>13} {row.next_bad:>16}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    build = os.environ["KORVANEL_DOS_DIR"]
    parser.add_argument("program", nargs="?", default=os.path.join(build, "KORVANEL.COM"))
    parser.add_argument("weakened", nargs="?",
                        default=os.path.join(build, "tests", "dos", "KVWEAK.COM"))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="freedos-powercut.")
    try:
        table = measure({"as built": options.program, "weakened": options.weakened}, work)
    finally:
        shutil.rmtree(work)
    print_table(table, "A cut at every disk write of the night's run on FreeDOS, then the next "
                       "night:")
    print_bad(table.rows, "as built")


if __name__ == "__main__":
    main()
