# SPDX-License-Identifier: ISC
"""Power cuts under DOSBox. A night's run of KORVANEL.COM replaces a bulletin, or writes a
board's first, on a FAT12 floppy or a FAT16 hard disk, as DOS 5.0 or 2.10, while a preloaded
library (image_writes.c) notes every write DOSBox makes to the disk image, checked against
strace's count of the bytes and against the image the run left. The image is rebuilt as a cut
could leave it: after each write, and after each 512-byte sector of a write of several (DOSBox
writes one sector at a time, so there are none today). Each cut state is judged, and then the
next night's run from it, in a fresh DOSBox:

- after a cut, QUOTES.BBS is a whole bulletin no older than before the night; it may be missing
  only while that night's bulletin is whole under another name (or where it was missing before
  the night, and a bulletin as new as any then is whole under another name);
- after the next night, QUOTES.BBS is that night's bulletin, the run reported nothing, and the
  disk is sound: no file on a cluster the FAT marks free, no cluster in two files, nothing
  fsck.fat -n finds but lost clusters, which a cut between DOS's FAT and directory writes leaves
  and only CHKDSK takes back (no file loses a byte by them).

With --twice, the next night's run is recorded too and cut after each of its writes in turn,
and the night after each such cut judged as above.

Usage: dos_powercut.py [--twice] [KORVANEL.COM [WEAKENED.COM]], in a build's environment (as
bench/dos_powercut.sh sets it): prints the tables and every bad state of the program as built."""

import argparse
import concurrent.futures
import dataclasses
import datetime
import os
import re
import shutil
import subprocess
import tempfile

import dosbox
from fat_volume import Volume
from harness import OLD_BULLETIN, expected_bulletin, tool

HERE = os.path.dirname(os.path.abspath(__file__))
DAY = datetime.date(2024, 12, 20)  # the night of the cut
NIGHTS = 4  # the old bulletin's, the night of the cut's, and two more
VERSIONS = {"DOS 5.0": None, "DOS 2.10": "2 10"}
SECTOR = 512
UNCHANGED = "Leaving filesystem unchanged."
# fsck.fat's word for clusters the FAT gives to no file.
LOST = re.compile(r"Reclaimed \d+ unused clusters? \(\d+ bytes\)\.")
MBR_SECTORS = 63  # a hard disk's first track, its partition table's, as DOS partitioned them


@dataclasses.dataclass(frozen=True)
class Disk:
    mount: str  # DOSBox's command, with {image} for the image's path
    drive: str
    kilobytes: int  # the volume's size
    mkfs: tuple  # mkfs.fat's words besides the size
    partitioned: bool = False  # behind a partition table, or the image itself

    @property
    def start(self):
        return MBR_SECTORS * SECTOR if self.partitioned else 0


# What the disk holds before the night of the cut: an old bulletin, or nothing yet.
BEFORE = {"old": {"QUOTES.BBS": OLD_BULLETIN}, "none": {}}
# A board's floppy, and a small hard disk of 32 cylinders, 16 heads and 63 sectors a track.
DISKS = {
    "FAT12": Disk("imgmount a {image} -t floppy", "a", 1440, ("-F", "12")),
    "FAT16": Disk("imgmount d {image} -t hdd -size 512,63,16,32", "d",
                  (32 * 16 * 63 - MBR_SECTORS) // 2, ("-F", "16", "-h", str(MBR_SECTORS)), True),
}


def cores():
    return len(os.sched_getaffinity(0))


def make_image(disk, files, work):
    """The disk before the night: a fresh file system holding FILES, name: bytes."""
    volume = os.path.join(work, "volume.img")
    subprocess.run([tool("mkfs.fat"), *disk.mkfs, "-i", "4B56434E", "-C", volume,
                    str(disk.kilobytes)], check=True, stdout=subprocess.DEVNULL)
    for name, data in files.items():
        source = os.path.join(work, "file")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run([tool("mcopy"), "-i", volume, source, "::" + name], check=True)
        os.unlink(source)
    with open(volume, "rb") as f:
        data = f.read()
    os.unlink(volume)
    if not disk.partitioned:
        return data
    # One active FAT16 partition (type 6) from the second track on, as DOS's FDISK laid it out.
    sectors = len(data) // SECTOR
    entry = bytes([0x80, 1, 1, 0, 0x06, 0xFF, 0xFF, 0xFF]) + MBR_SECTORS.to_bytes(4, "little")
    entry += sectors.to_bytes(4, "little")
    mbr = bytes(446) + entry + bytes(48) + b"\x55\xaa"
    return mbr + bytes(disk.start - SECTOR) + data


def bulletin(night):
    """The bulletin a night's run writes: night 0's is the one on the disk before the cut."""
    return OLD_BULLETIN if night == 0 else expected_bulletin(DAY + datetime.timedelta(night - 1))


def what(data):
    """What a file holds: the night whose bulletin it is, whole, or else a word for it."""
    if data is None:
        return "broken"
    for night in range(NIGHTS):
        if data == bulletin(night):
            return night
    return "empty" if not data else f"{len(data)} other bytes"


def word(held):
    """what()'s answer, said."""
    if not isinstance(held, int):
        return held
    return {0: "the old bulletin", 1: "the new bulletin"}.get(held, f"night {held}'s bulletin")


@dataclasses.dataclass
class Look:
    """A disk as a run or a cut left it."""
    files: dict  # the root directory's plain files: name -> what(their bytes)
    faults: dict  # name -> what breaks its chain
    shared: dict  # cluster -> the names whose chains hold it, where there are several
    fsck: list  # fsck.fat -n's findings, each (the names it is about, its lines)

    def __str__(self):
        files = ", ".join(f"{name}: {word(held)}" for name, held in self.files.items())
        faults = "".join(f"; {name} {fault}" for name, fault in self.faults.items())
        shared = "".join(f"; {' and '.join(names)} share cluster {cluster}"
                         for cluster, names in self.shared.items())
        return (files or "no files") + faults + shared


def findings(report):
    """fsck.fat's report as findings: a file's path or paths with the indented lines under
    them, or a line of its own. Its version and summary lines are left out, and the line that
    says -n changed nothing."""
    found = []
    for line in report.splitlines()[1:-1]:
        if not line.strip() or line == UNCHANGED:
            continue
        if line.startswith("/"):
            if not found or found[-1][1]:  # a new file's, not the second of a pair
                found.append((set(), []))
            found[-1][0].add(line[1:].removesuffix(" and").strip())
        elif line.startswith(" ") and found and found[-1][0]:
            found[-1][1].append(line.strip())
        else:
            found.append((set(), [line.strip()]))
    return found


def look(disk, image, work):
    volume_bytes = image[disk.start:disk.start + disk.kilobytes * 1024]
    with tempfile.NamedTemporaryFile(dir=work, suffix=".img") as f:
        f.write(volume_bytes)
        f.flush()
        result = subprocess.run([tool("fsck.fat"), "-n", f.name], capture_output=True,
                                text=True)
    found = findings(result.stdout)
    if result.returncode and not found:
        found = [(set(), [result.stdout or f"exit status {result.returncode}"])]
    volume = Volume(volume_bytes)
    return Look({name: what(data) for name, data in volume.files().items()}, volume.faults(),
                volume.shared, found)


def cut_verdict(state, before, night):
    """Why the state a cut in NIGHT's run left is bad, from the state BEFORE the run; "" when
    it is not. QUOTES.BBS must be whole and no older than before; it may be missing only while
    that night's bulletin is whole under another name, or where it was missing before and a
    bulletin as new as any then, if any, is whole under another."""
    held = state.files.get("QUOTES.BBS")
    kept = before.files.get("QUOTES.BBS")
    if held is None:
        elsewhere = [n for n in state.files.values() if isinstance(n, int)]
        then = [n for n in before.files.values() if isinstance(n, int)]
        if night in elsewhere:
            return ""
        if kept is None and max(elsewhere, default=-1) >= max(then, default=-1):
            return ""
        return "QUOTES.BBS missing, and the night's bulletin not whole under another name"
    if not isinstance(held, int):
        return f"QUOTES.BBS {held}"
    if isinstance(kept, int) and held < kept:
        return f"QUOTES.BBS {word(held)}, older than before the night ({word(kept)})"
    return ""


def kept_cross_links(state, before):
    """The clusters shared by files other than QUOTES.BBS that were shared already BEFORE the
    night: left by a cut in a rename, and no DOS call removes one of two such entries without
    freeing the cluster under the other. Only CHKDSK mends them; a night that leaves them as it
    found them, whatever their names now, has done what DOS allows."""
    return {cluster: names for cluster, names in state.shared.items()
            if cluster in before.shared and "QUOTES.BBS" not in names}


def night_verdict(state, errorlevels, output, night, before):
    """Why a night's run that was not cut left a bad disk, from the state BEFORE it; "" when
    it did not."""
    reasons = []
    if state.files.get("QUOTES.BBS") != night:
        reasons.append(f"QUOTES.BBS {word(state.files.get('QUOTES.BBS', 'missing'))}")
    if errorlevels != ["0"] or output:
        reasons.append(f"ERRORLEVEL {' '.join(errorlevels)} {output!r}")
    reasons += [f"{name} {fault}" for name, fault in state.faults.items()]
    kept = kept_cross_links(state, before)
    reasons += [f"{' and '.join(names)} share cluster {cluster}"
                for cluster, names in state.shared.items() if cluster not in kept]
    kept_names = {name for names in kept.values() for name in names}
    for names, lines in state.fsck:
        if not (names and names <= kept_names or not names and all(map(LOST.fullmatch, lines))):
            reasons.append(f"fsck.fat: {' and '.join(sorted(names))} {' '.join(lines)}".strip())
    return "; ".join(reasons)


def read_log(path):
    """The writes the preloaded library noted, as (offset, bytes)."""
    with open(path, "rb") as f:
        log = f.read()
    writes, at = [], 0
    while at < len(log):
        offset = int.from_bytes(log[at:at + 8], "little")
        length = int.from_bytes(log[at + 8:at + 12], "little")
        writes.append((offset, log[at + 12:at + 12 + length]))
        at += 12 + length
    return writes


CALL = re.compile(r"(\w+)\((\d+|AT_FDCWD, \"[^\"]*\"|\"[^\"]*\")?.*\) += (-?\d+)")


def traced_bytes(path, image):
    """How many bytes strace saw DOSBox write to IMAGE, by any call that writes."""
    descriptors, total = set(), 0
    with open(path) as f:
        for line in f:
            match = CALL.match(line)
            if not match:
                continue
            call, first, result = match.group(1), match.group(2) or "", int(match.group(3))
            if call in ("open", "openat") and f'"{image}"' in first and result >= 0:
                descriptors.add(result)
            elif call == "close" and first.isdigit():
                descriptors.discard(int(first))
            elif call.startswith(("write", "pwrite")) and first.isdigit() and result > 0:
                total += result if int(first) in descriptors else 0
    return total


@dataclasses.dataclass
class Night:
    errorlevels: list
    output: bytes
    image: bytes  # as the run left it
    writes: list  # DOSBox's writes to the image, as (offset, bytes), where they were recorded


class Board:
    """Nights of one program on one kind of disk as one version of DOS, each in a fresh
    DOSBox."""

    def __init__(self, disk, version, program, work, shim):
        self.disk, self.version, self.program, self.shim = DISKS[disk], version, program, shim
        self.work = tempfile.mkdtemp(dir=work, prefix=f"{disk}.{version.replace(' ', '')}.")

    def night(self, image, night, record=False):
        """Night NIGHT's run on IMAGE, with DOSBox's writes to it where RECORD asks for them."""
        root = tempfile.mkdtemp(dir=self.work, prefix="night.")
        c = os.path.join(root, "c")
        os.mkdir(c)
        shutil.copy(self.program, os.path.join(c, "KORVANEL.COM"))
        with open(os.path.join(c, "RUN.BAT"), "wb") as f:
            f.write(dosbox.batch(self.disk.drive, ["c:\\korvanel.com > c:\\out.txt"]))
        path = os.path.join(root, "board.img")
        with open(path, "wb") as f:
            f.write(image)
        steps = [f"mount c {c}", self.disk.mount.format(image=path)]
        if VERSIONS[self.version]:
            steps.append(f"ver set {VERSIONS[self.version]}")
        steps.append("call c:\\run.bat")
        log, trace = os.path.join(root, "writes.log"), os.path.join(root, "trace.txt")
        preload, env, wrap = (), {}, ()
        if record:
            preload = (self.shim,)
            env = {"KORVANEL_IMAGE": path, "KORVANEL_IMAGE_LOG": log}
            wrap = (tool("strace"), "-qq", "-o", trace, "-e", "signal=none", "-e",
                    "trace=open,openat,close,write,writev,pwrite64,pwritev,pwritev2")
        day = DAY + datetime.timedelta(night - 1)
        dosbox.wait(dosbox.launch(root, steps, f"{day} 22:00:00", preload, env, wrap), steps)
        with open(path, "rb") as f:
            after = f.read()
        run = Night(read_c(c, "STATUS.TXT").decode().split(), read_c(c, "OUT.TXT"), after, [])
        if record:
            run.writes = read_log(log) if os.path.exists(log) else []
            noted = sum(len(data) for _, data in run.writes)
            seen = traced_bytes(trace, path)
            if noted != seen:
                raise AssertionError(f"the library noted {noted} bytes written, strace {seen}")
            if apply(image, run.writes) != after:
                raise AssertionError("the noted writes do not give the image the run left")
        shutil.rmtree(root)
        return run

    def look(self, image):
        return look(self.disk, image, self.work)


def read_c(c, name):
    try:
        with open(os.path.join(c, name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def apply(image, writes):
    image = bytearray(image)
    for offset, data in writes:
        image[offset:offset + len(data)] = data
    return bytes(image)


def cut_points(writes):
    """Every point a cut can fall at, as (writes done, sectors of the next one done): after each
    write, and within a write of several sectors after each of its sectors."""
    points = [(0, 0)]
    for done, (_, data) in enumerate(writes):
        points += [(done, sectors) for sectors in range(1, -(-len(data) // SECTOR))]
        points.append((done + 1, 0))
    return points


def cut_image(image, writes, point):
    done, sectors = point
    image = apply(image, writes[:done])
    if sectors:
        offset, data = writes[done]
        image = apply(image, [(offset, data[:sectors * SECTOR])])
    return image


@dataclasses.dataclass
class Cut:
    """A cut in one night's run, and the run of the night after it."""
    night: int
    where: str
    state: Look
    verdict: str  # why the cut state is bad, or ""
    after: Look
    after_verdict: str  # why the disk the next night left is bad, or ""
    point: tuple  # (writes done, sectors of the next one done)
    next_writes: list  # the next night's, where they were recorded
    earlier: str = ""  # the cut before the night, if any

    def __str__(self):
        lines = [f"a cut in night {self.night}'s run {self.where}{self.earlier}: {self.state}"]
        if self.verdict:
            lines.append(f"    bad: {self.verdict}")
        if self.after_verdict:
            lines.append(f"    the next night left {self.after}, bad: {self.after_verdict}")
        else:
            lines.append(f"    the next night left {self.after}")
        return "\n".join(lines)


def cut(board, before, run, point, night, record_next, earlier=""):
    """The state a cut at POINT of night NIGHT's RUN leaves, and the next night's run from it;
    EARLIER says what cut left the disk BEFORE."""
    done, sectors = point
    where = (f"in write {done + 1} of {len(run.writes)}, after {sectors} of its sectors"
             if sectors else f"after write {done} of {len(run.writes)}")
    image = cut_image(before, run.writes, point)
    state = board.look(image)
    following = board.night(image, night + 1, record_next)
    after = board.look(following.image)
    return Cut(night, where, state, cut_verdict(state, board.look(before), night), after,
               night_verdict(after, following.errorlevels, following.output, night + 1, state),
               point, following.writes, earlier)


@dataclasses.dataclass
class Row:
    states: int = 0
    torn: int = 0  # of them, within a write of several sectors
    bad: int = 0
    missing: int = 0  # without QUOTES.BBS
    next_bad: int = 0
    kept: int = 0  # next nights that left cross-links as the cut had left them
    bad_cuts: list = dataclasses.field(default_factory=list)
    kept_cuts: list = dataclasses.field(default_factory=list)

    def add(self, cut):
        self.states += 1
        self.torn += "sectors" in cut.where
        self.bad += bool(cut.verdict)
        self.missing += "QUOTES.BBS" not in cut.state.files
        self.next_bad += bool(cut.after_verdict)
        if kept_cross_links(cut.after, cut.state):
            self.kept += 1
            self.kept_cuts.append(cut)
        if cut.verdict or cut.after_verdict:
            self.bad_cuts.append(cut)


def compile_shim(work):
    shim = os.path.join(work, "image_writes.so")
    subprocess.run([tool("cc"), "-shared", "-fPIC", "-O2", "-o", shim,
                    os.path.join(HERE, "image_writes.c"), "-ldl"], check=True)
    return shim


def measure(programs, work, twice=False):
    """For each (program's name, what was BEFORE, disk, DOS version), the Row of a cut in night
    1's run, and where TWICE asks, the Row of a second cut, in the run of the night after each
    first."""
    shim = compile_shim(work)
    keys = [(name, before, disk, version) for name in programs for before in BEFORE
            for disk in DISKS for version in VERSIONS]
    boards = {key: Board(key[2], key[3], programs[key[0]], work, shim) for key in keys}
    first, second = {key: Row() for key in keys}, {key: Row() for key in keys}
    with concurrent.futures.ThreadPoolExecutor(cores()) as pool:
        def recorded(key):
            board = boards[key]
            base = make_image(board.disk, BEFORE[key[1]], board.work)
            run = board.night(base, 1, record=True)
            if night_verdict(board.look(run.image), run.errorlevels, run.output, 1,
                             board.look(base)):
                raise AssertionError(f"{key}: the night of the cut did not do its work")
            return base, run

        nights = dict(zip(keys, pool.map(recorded, keys)))
        jobs = [(key, point) for key in keys for point in cut_points(nights[key][1].writes)]
        cuts = list(pool.map(lambda job: cut(boards[job[0]], *nights[job[0]], job[1], 1, twice),
                             jobs))
        for (key, _), one in zip(jobs, cuts):
            first[key].add(one)
        if not twice:
            return first, second

        def cut_again(key, one, point):
            base, run = nights[key]
            before = cut_image(base, run.writes, one.point)
            return cut(boards[key], before, Night([], b"", b"", one.next_writes), point, 2, False,
                       f" (the night after a cut in its run {one.where})")

        jobs = [(key, one, point) for (key, _), one in zip(jobs, cuts)
                for point in cut_points(one.next_writes)]
        for (key, _, _), two in zip(jobs, pool.map(lambda job: cut_again(*job), jobs)):
            second[key].add(two)
    return first, second


def rows(table, program, before=None):
    """PROGRAM's Rows of TABLE, each with its case said, only those with BEFORE where given."""
    return [(f"bulletin before: {was}, {disk}, {version}", row)
            for (name, was, disk, version), row in table.items()
            if name == program and before in (None, was)]


def assert_no_bad_state(test, program_rows):
    """The program as built: no cut state bad, and every next night whole."""
    for case, row in program_rows:
        with test.subTest(case):
            test.assertEqual((row.bad, row.next_bad), (0, 0), "\n".join(map(str, row.bad_cuts)))


def assert_bad_states(test, program_rows):
    """The weakened copy: bad cut states in every case."""
    for case, row in program_rows:
        with test.subTest(case):
            test.assertGreater(row.bad, 0)


def print_table(table, title):
    print(f"{title}\n{'program':<10} {'before':<7} {'disk':<6} {'DOS':<9} {'states':>6} "
          f"{'torn':>5} {'bad':>4} {'missing':>8} {'next nights bad':>16} "
          f"{'cross-links kept':>17}")
    for (name, before, disk, version), row in table.items():
        print(f"{name:<10} {before:<7} {disk:<6} {version:<9} {row.states:>6} {row.torn:>5} "
              f"{row.bad:>4} {row.missing:>8} {row.next_bad:>16} {row.kept:>17}")


def print_bad(table, program):
    """Every bad state of PROGRAM, and every cross-link kept."""
    for what, cuts in (("bad", lambda row: row.bad_cuts), ("kept", lambda row: row.kept_cuts)):
        for (name, before, disk, version), row in table.items():
            if name == program:
                for one in cuts(row):
                    print(f"{what}: {name}, bulletin before: {before}, {disk}, {version}: {one}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?",
                        default=os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM"))
    parser.add_argument("weakened", nargs="?", default=os.path.join(
        os.environ["KORVANEL_DOS_DIR"], "tests", "dos", "KVWEAK.COM"))
    parser.add_argument("--twice", action="store_true",
                        help="cut the next night's run too, after each of its writes")
    options = parser.parse_args()
    programs = {"as built": options.program, "weakened": options.weakened}
    with tempfile.TemporaryDirectory(prefix="dos-powercut.") as work:
        first, second = measure(programs, work, options.twice)
    print_table(first, "A cut in the night's run, then the next night:")
    if options.twice:
        print_table(second, "A second cut, in the next night's run, then the night after:")
    for table in (first, second):
        print_bad(table, "as built")


if __name__ == "__main__":
    main()
