# SPDX-License-Identifier: ISC
"""The write log that QEMU's blklogwrites driver keeps (the dm-log-writes format), and the disk
states a power cut could leave: every write up to the last completed flush, and any subset of
the writes after it."""
import hashlib
import itertools
import mmap
import random
import struct

MAGIC = 0x6a736677736872
FLUSH, DISCARD = 1, 4  # an entry's flags


class Write:
    def __init__(self, sector, data):
        self.sector, self.data = sector, data


def read_log(path):
    """The entries in order: a Write, or FLUSH. Discards leave the data as it was (QEMU's
    default), so they are left out."""
    with open(path, "rb") as f:
        # The log is a sparse file far longer than what was written.
        log = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    magic, _version, count, size = struct.unpack_from("<QQQI", log)
    if magic != MAGIC:
        raise ValueError(f"{path}: not a write log")
    entries, at = [], size
    for _ in range(count):
        sector, sectors, flags, _ = struct.unpack_from("<QQQQ", log, at)
        at += size
        if flags & FLUSH:
            entries.append(FLUSH)
        elif not flags & DISCARD:
            entries.append(Write(sector * size // 512, log[at:at + sectors * size]))
            at += sectors * size
    return entries


class State:
    """The durable writes (all before a flush) and, of those after it, `kept`; a cut anywhere
    until the entry at `until` (the next flush, or the end of the log) can leave it."""

    def __init__(self, durable, kept, until, in_order):
        self.durable, self.kept, self.until = durable, kept, until
        self.in_order = in_order  # nothing lost but the writes after those kept

    def writes(self):
        return itertools.chain(self.durable, self.kept)

    def key(self):
        digest = hashlib.sha256()
        for write in self.kept:
            digest.update(struct.pack("<Q", write.sector) + write.data)
        return (len(self.durable), digest.hexdigest())


def states(entries, is_mark, after, subsets, draw=0):
    """The crash states from position `after` on: for each stretch between flushes, every
    prefix of its writes (a cut with nothing lost) and `subsets` sets of them with some lost
    (every subset when there are no more than that). Writes `is_mark` picks are left out."""
    rng = random.Random(draw)
    durable, pending, seen = [], [], set()
    for position, entry in enumerate(entries + [FLUSH]):
        if entry is not FLUSH:
            if not is_mark(entry):
                pending.append(entry)
            continue
        if position > after:
            choices = [tuple(pending[:k]) for k in range(len(pending) + 1)]
            if 2 ** len(pending) <= subsets:
                choices += [tuple(w for i, w in enumerate(pending) if mask >> i & 1)
                            for mask in range(2 ** len(pending))]
            else:
                for _ in range(subsets):
                    choices.append(tuple(w for w in pending if rng.random() < 0.5))
            for kept in choices:
                state = State(tuple(durable), kept, position, kept == tuple(pending[:len(kept)]))
                if state.key() not in seen:
                    seen.add(state.key())
                    yield state
        durable += pending
        pending = []
