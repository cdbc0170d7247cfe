# SPDX-License-Identifier: ISC
"""The disk states a power cut could leave, from two records of one workload: the guest's own
block trace (when each write and each flush was issued and when it completed, as the guest saw
it) and the write log of QEMU's blklogwrites driver (the dm-log-writes format), which holds the
data. A flush makes durable only the writes that had completed before it was issued; the log
alone cannot tell, since it records each write and each flush once it has completed."""
import bisect
import hashlib
import mmap
import random
import re
import struct

SECTOR = 512
MAGIC = 0x6a736677736872
LOG_FLUSH, LOG_DISCARD = 1, 4  # a log entry's flags


class Write:
    """A write of `sectors` sectors from `sector` on; `issued` and `completed` are its places in
    the trace's order of events."""

    def __init__(self, sector, sectors, data=None, issued=None, completed=None):
        self.sector, self.sectors, self.data = sector, sectors, data
        self.issued, self.completed = issued, completed

    def sector_data(self, index):
        return self.data[index * SECTOR:(index + 1) * SECTOR]


def read_log(path):
    """The data writes in the log's order; flushes and discards (which leave the data as it
    was, QEMU's default) are left out."""
    with open(path, "rb") as f:
        # The log is a sparse file far longer than what was written.
        log = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    magic, _version, count, size = struct.unpack_from("<QQQI", log)
    if magic != MAGIC:
        raise ValueError(f"{path}: not a write log")
    writes, at = [], size
    for _ in range(count):
        sector, sectors, flags, _ = struct.unpack_from("<QQQQ", log, at)
        at += size
        if not flags & (LOG_FLUSH | LOG_DISCARD):
            data = log[at:at + sectors * size]
            writes.append(Write(sector * size // SECTOR, len(data) // SECTOR, data))
            at += sectors * size
    return writes


# block_rq_issue: "254,0 WSM 1024 () 32808 + 2 [comm]";
# block_rq_complete: "254,0 WSM () 32808 + 2 [error]".
EVENT = re.compile(r"block_rq_(issue|complete): \d+,\d+ (\S+) (?:\d+ )?\(.*?\) (\d+) \+ (\d+) ")
LOST = re.compile(r"entries-in-buffer/entries-written: (\d+)/(\d+)")


def operation(rwbs):
    """W (write), N (write zeroes among others), F (flush), R or D. The kernel puts an F for a
    flush to be made first before the operation's own letter."""
    if len(rwbs) > 1 and rwbs[0] == "F" and rwbs[1] in "WDFRN":
        return rwbs[1]
    return rwbs[0]


class Trace:
    """A workload's writes (with their data) and flushes on one order of events: `writes` in
    the order they completed, `flushes` as (issued, completed)."""

    def __init__(self, text, logged):
        lost = LOST.search(text)
        if lost is None or lost.group(1) != lost.group(2):
            raise ValueError("the block trace is missing or lost events")
        self.writes, self.flushes = [], []
        waiting, flushing, events = {}, [], 0
        for kind, rwbs, sector, sectors in EVENT.findall(text):
            op, sector, sectors = operation(rwbs), int(sector), int(sectors)
            if op == "F":
                if kind == "issue":
                    flushing.append(events)
                else:  # a queue has one flush under way at a time
                    self.flushes.append((flushing.pop(0), events))
            elif op in "WN" and sectors:
                if kind == "issue":
                    waiting.setdefault((sector, sectors), []).append(events)
                else:
                    issued = waiting[sector, sectors].pop(0)
                    self.writes.append(Write(sector, sectors, None, issued, events))
            else:
                continue  # reads, discards, and the end of a write that asked for flushes
            events += 1
        if flushing or any(waiting.values()):
            raise ValueError("the block trace ends with requests under way")
        self.events = events
        self.attach(logged)

    def attach(self, logged):
        """Each write's data from the log. QEMU merges no requests here, so each of the guest's
        writes is one entry; writes to one place are matched in the order they completed."""
        if len(logged) != len(self.writes):
            raise ValueError(f"{len(self.writes)} writes in the block trace, {len(logged)} logged")
        queues = {}
        for write in logged:
            queues.setdefault((write.sector, write.sectors), []).append(write.data)
        for write in self.writes:
            write.data = queues[write.sector, write.sectors].pop(0)
        for first, second in overlaps(self.writes):
            if first.completed > second.issued:
                raise ValueError(f"writes to sector {first.sector} and {second.sector} overlap "
                                 "while both are under way: their order on the disk is unknown")

    def flush_races(self, writes):
        """How many of `writes` completed while a flush was under way: a log in order of
        completion would take them as covered by it."""
        return sum(any(issued < w.completed < completed for issued, completed in self.flushes)
                   for w in writes)

    def flushes_between(self, start, end):
        return sum(start < issued < end for issued, _ in self.flushes)


def overlaps(writes):
    """Pairs of writes to a common sector, each pair in the order the two completed."""
    last = {}
    for write in writes:
        for sector in range(write.sector, write.sector + write.sectors):
            previous = last.get(sector)
            if previous is not None and previous is not write:
                yield previous, write
            last[sector] = write


class State:
    """What a cut just before event `cut` could leave: the first `durable` writes of `base` (in
    the order they completed), then `changes` (sector: data). `torn` names the write of which
    only some sectors were kept, where a write was torn."""

    def __init__(self, base, durable, changes, cut, in_order, torn):
        self.base, self.durable, self.changes = base, durable, changes
        self.cut, self.in_order, self.torn = cut, in_order, torn

    def writes(self):
        yield from self.base[:self.durable]
        for sector, data in sorted(self.changes.items()):
            yield Write(sector, 1, data)


def choices(count, limit, rng):
    """Subsets of range(count) as bit masks: all of them where there are no more than `limit`,
    else `limit` drawn at random."""
    if count < 64 and 2 ** count <= limit:
        return range(2 ** count)
    return [rng.getrandbits(count) for _ in range(limit)]


def states(trace, is_mark, after, base_sector, subsets, tears, draw=0):
    """The crash states of cuts after event `after`, each disk once (at the latest cut that can
    leave it, which asks the most of it). At each cut: the writes made durable by a completed
    flush, those completed since all kept, and each write under way kept for every prefix of its
    sectors and for `tears` sets of them. Before each flush completes, and at the end: `subsets`
    sets of the writes not yet durable kept whole (every set, where there are no more).
    `base_sector(sector)` is what the disk held before the workload."""
    rng = random.Random(draw)
    order = [w for w in trace.writes if not is_mark(w)]
    completions = [w.completed for w in order]
    flush_ends = {completed for _, completed in trace.flushes}
    durable_image, durable, covered = {}, 0, -1
    found = {}

    def add(changes, cut, in_order, torn):
        changes = {s: d for s, d in changes.items() if durable_image.get(s, base_sector(s)) != d}
        digest = hashlib.sha256()
        for sector, data in sorted(changes.items()):
            digest.update(struct.pack("<Q", sector) + data)
        key = (durable, digest.digest())
        state = found.get(key)
        if state is None:
            found[key] = State(order, durable, changes, cut, in_order, torn)
        else:
            state.cut = max(state.cut, cut)
            state.in_order |= in_order
            state.torn = state.torn and torn  # torn only if no cut leaves it whole

    def apply(changes, write, mask=None):
        for i in range(write.sectors):
            if mask is None or mask >> i & 1:
                changes[write.sector + i] = write.sector_data(i)

    for cut in range(after + 1, trace.events + 1):
        covered = max([issued for issued, completed in trace.flushes if completed < cut] +
                      [covered])
        while durable < len(order) and order[durable].completed < covered:
            apply(durable_image, order[durable])
            durable += 1
        volatile = order[durable:bisect.bisect_left(completions, cut)]
        under_way = [w for w in order if w.issued < cut <= w.completed]
        whole = {}
        for write in volatile:
            apply(whole, write)
        add(whole, cut, True, None)
        for write in under_way:
            torn = f"{write.sectors}-sector write at {write.sector}"
            prefixes = [(1 << k) - 1 for k in range(1, write.sectors + 1)]
            for number, mask in enumerate(prefixes + list(choices(write.sectors, tears, rng))):
                changes = dict(whole)
                apply(changes, write, mask)
                full = mask == (1 << write.sectors) - 1
                add(changes, cut, number < len(prefixes), None if full else torn)
        if cut in flush_ends or cut == trace.events:
            units = volatile + under_way
            for mask in choices(len(units), subsets, rng):
                changes = {}
                for i, write in enumerate(units):
                    if mask >> i & 1:
                        apply(changes, write)
                kept = [i for i in range(len(units)) if mask >> i & 1]
                add(changes, cut, kept == list(range(len(kept))) and len(kept) <= len(volatile),
                    None)
    return list(found.values())
