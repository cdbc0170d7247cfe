# SPDX-License-Identifier: ISC
"""The replay's model of a cut on small staged traces: which writes a flush covers, how the
write under way is torn, and the records it refuses to guess from."""
import unittest

import replay

ZERO = bytes(replay.SECTOR)
HEADER = "# entries-in-buffer/entries-written: {0}/{0}   #P:1\n"


def trace_text(events):
    """Trace lines as the kernel prints them: (issue or complete, rwbs, sector, sectors)."""
    lines = []
    for kind, rwbs, sector, sectors in events:
        size = f"{sectors * replay.SECTOR} " if kind == "issue" else ""
        lines.append(f"  sh-1  [000] .....  1.0: block_rq_{kind}: 254,0 {rwbs} {size}() "
                     f"{sector} + {sectors} [0]")
    return HEADER.format(len(lines)) + "\n".join(lines) + "\n"


def logged(*writes):
    """Log entries for (sector, sectors, fill byte)."""
    return [replay.Write(s, n, bytes([fill]) * (n * replay.SECTOR)) for s, n, fill in writes]


def disks(trace, subsets=64, tears=0):
    """Each state as (cut, torn, {sector: fill byte} of what differs from a zeroed disk)."""
    found = []
    for state in replay.states(trace, lambda w: False, -1, lambda s: ZERO, subsets, tears):
        disk = {}
        for write in state.writes():
            for i in range(write.sectors):
                disk[write.sector + i] = write.sector_data(i)[0]
        found.append((state.cut, state.torn, {s: b for s, b in disk.items() if b}))
    return found


class Flushes(unittest.TestCase):
    # Event numbers: 0 A issued, 1 A done, 2 flush issued, 3 B issued, 4 B done, 5 flush done.
    # Then 6 C issued with a flush first ("FWS"), 7 its flush issued, 8 done, 9 C done.
    EVENTS = [("issue", "WS", 10, 1), ("complete", "WS", 10, 1),
              ("issue", "FF", 0, 0), ("issue", "W", 20, 1), ("complete", "W", 20, 1),
              ("complete", "FF", 18446744073709551615, 0),
              ("issue", "FWS", 30, 1), ("issue", "FF", 0, 0),
              ("complete", "FF", 18446744073709551615, 0), ("complete", "WS", 30, 1),
              ("complete", "WS", 30, 0)]  # the write's own end after its flushes: no event

    def setUp(self):
        self.trace = replay.Trace(trace_text(self.EVENTS),
                                  logged((10, 1, 0xA), (20, 1, 0xB), (30, 1, 0xC)))

    def test_a_flush_covers_only_what_completed_before_it_was_issued(self):
        found = disks(self.trace)
        after_flush = [disk for cut, _, disk in found if cut > 5]
        # A was done when the flush was issued: on every disk after it. B completed while the
        # flush was under way: a cut after it can still lose B.
        self.assertTrue(all(disk.get(10) == 0xA for disk in after_flush))
        self.assertIn({10: 0xA}, after_flush)
        self.assertIn({10: 0xA, 20: 0xB}, after_flush)
        self.assertEqual(self.trace.flush_races(self.trace.writes), 1)
        self.assertEqual(self.trace.flushes_between(-1, self.trace.events), 2)

    def test_before_a_flush_completes_any_set_of_completed_writes_can_be_lost(self):
        before = [disk for cut, _, disk in disks(self.trace) if cut <= 5]
        for disk in ({}, {10: 0xA}, {20: 0xB}, {10: 0xA, 20: 0xB}):
            self.assertIn(disk, before)


class Torn(unittest.TestCase):
    def test_the_write_under_way_is_kept_for_every_prefix_and_sampled_sets(self):
        trace = replay.Trace(trace_text([("issue", "W", 8, 4), ("complete", "W", 8, 4)]),
                             logged((8, 4, 0xD)))
        found = disks(trace, tears=3)
        torn = [disk for _, how, disk in found if how]
        for k in (1, 2, 3):
            self.assertIn({8 + i: 0xD for i in range(k)}, torn)
        self.assertTrue(any(8 not in disk and disk for disk in torn), "no set but prefixes")
        whole = [disk for _, how, disk in found if not how]
        self.assertIn({}, whole)
        self.assertIn({8 + i: 0xD for i in range(4)}, whole)
        self.assertNotIn({8 + i: 0xD for i in range(4)}, torn)


class Refused(unittest.TestCase):
    CASES = {
        "events lost": (trace_text([("issue", "W", 8, 1), ("complete", "W", 8, 1)])
                        .replace("2/2", "2/3"), logged((8, 1, 1))),
        "a write still under way": (trace_text([("issue", "W", 8, 1)]), logged((8, 1, 1))),
        "a write the log lacks": (trace_text([("issue", "W", 8, 1), ("complete", "W", 8, 1)]),
                                  []),
        "overlapping writes under way together": (
            trace_text([("issue", "W", 8, 2), ("issue", "W", 9, 1), ("complete", "W", 9, 1),
                        ("complete", "W", 8, 2)]), logged((8, 2, 1), (9, 1, 2))),
    }

    def test_a_record_the_replay_cannot_trust_is_refused(self):
        for name, (text, log) in self.CASES.items():
            with self.subTest(name), self.assertRaises(ValueError):
                replay.Trace(text, log)


if __name__ == "__main__":
    unittest.main()
