# SPDX-License-Identifier: ISC
"""A FAT12 or FAT16 volume's root directory read as DOS would read it, from the volume's bytes:
each entry's clusters by the first FAT, its bytes, and what is wrong with its chain. The
power-cut test reads every cut state through it, beside fsck.fat's own check."""

import dataclasses

FREE, DELETED, END = 0, 0xE5, 0
LONG_NAME, VOLUME, DIRECTORY = 0x0F, 0x08, 0x10


@dataclasses.dataclass
class Entry:
    name: str
    attributes: int
    cluster: int
    size: int
    chain: list  # the clusters the FAT gives it, as far as they go
    fault: str = ""  # what breaks the chain: "" for none


class Volume:
    def __init__(self, data):
        self.data = data

        def field(at, size):  # of the boot sector's parameter block
            return int.from_bytes(data[at:at + size], "little")

        self.sector = field(11, 2)
        self.cluster_bytes = self.sector * data[13]
        reserved, fats, root_entries = field(14, 2), data[16], field(17, 2)
        sectors = field(19, 2) or field(32, 4)
        fat_sectors = field(22, 2)
        self.fat = reserved * self.sector
        self.root = (reserved + fats * fat_sectors) * self.sector
        self.first_cluster = self.root + -(-root_entries * 32 // self.sector) * self.sector
        self.clusters = (sectors * self.sector - self.first_cluster) // self.cluster_bytes
        self.fat12 = self.clusters < 4085
        self.root_entries = root_entries
        self.entries = self._read_root()
        self._check_chains()

    def next_cluster(self, cluster):
        if self.fat12:
            at = self.fat + cluster * 3 // 2
            pair = int.from_bytes(self.data[at:at + 2], "little")
            return pair >> 4 if cluster & 1 else pair & 0xFFF
        at = self.fat + cluster * 2
        return int.from_bytes(self.data[at:at + 2], "little")

    def is_end(self, value):
        return value >= (0xFF8 if self.fat12 else 0xFFF8)

    def _read_root(self):
        entries = []
        for n in range(self.root_entries):
            raw = self.data[self.root + 32 * n:self.root + 32 * n + 32]
            if raw[0] == END:
                break
            if raw[0] == DELETED or raw[11] == LONG_NAME or raw[11] & VOLUME:
                continue
            base, extension = raw[:8].decode("latin-1").rstrip(), raw[8:11].decode("latin-1")
            name = base + ("." + extension.rstrip() if extension.strip() else "")
            entries.append(Entry(name, raw[11], int.from_bytes(raw[26:28], "little"),
                                 int.from_bytes(raw[28:32], "little"), []))
        return entries

    def _check_chains(self):
        owner = {}  # cluster: the names whose chains hold it
        for entry in self.entries:
            if entry.attributes & DIRECTORY:
                continue
            needed = -(-entry.size // self.cluster_bytes)
            cluster = entry.cluster
            if needed and cluster == 0:
                entry.fault = "no cluster"
            while needed and not entry.fault and len(entry.chain) < needed:
                if not 2 <= cluster < self.clusters + 2:
                    entry.fault = f"cluster {cluster} out of range"
                    break
                if cluster in entry.chain:
                    entry.fault = f"a loop at cluster {cluster}"
                    break
                value = self.next_cluster(cluster)
                if value == FREE:
                    entry.fault = f"on free cluster {cluster}"
                entry.chain.append(cluster)
                if entry.fault:
                    break
                if self.is_end(value) and len(entry.chain) < needed:
                    entry.fault = "chain shorter than the file"
                cluster = value
            for cluster in entry.chain:
                owner.setdefault(cluster, []).append(entry.name)
        # A cluster in two chains: cross-linked files, which a cut in a rename can leave.
        self.shared = {cluster: tuple(names) for cluster, names in owner.items()
                       if len(names) > 1}

    def read(self, entry):
        """The file's bytes as DOS reads them, or None where its chain is broken."""
        if entry.fault or entry.attributes & DIRECTORY:
            return None
        data = b"".join(self.data[self.first_cluster + (c - 2) * self.cluster_bytes:][
                        :self.cluster_bytes] for c in entry.chain)
        return data[:entry.size]

    def files(self):
        """Every plain file of the root: its name, and its bytes or None."""
        return {entry.name: self.read(entry) for entry in self.entries
                if not entry.attributes & DIRECTORY}

    def faults(self):
        """What breaks each entry's chain, by name."""
        return {entry.name: entry.fault for entry in self.entries if entry.fault}
