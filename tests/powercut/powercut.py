# SPDX-License-Identifier: ISC
"""Power cuts on a real kernel's file systems. A guest runs the program on several dates over a
disk whose every write QEMU logs, while the guest's kernel traces when each write and flush was
issued and completed; the disk is then rebuilt as a cut at each point could leave it (the write
under way torn at any sector), and each state is checked by the file system's own check and
read back by the same kernel: quotes.bbs must be a whole bulletin, never older than the last run
that had exited 0 before the cut. Usage: powercut.py [--full]"""
import argparse
import concurrent.futures
import datetime
import mmap
import os
import re
import shutil
import subprocess
import sys
import tempfile

import guest
import replay
from harness import OLD_BULLETIN, expected_bulletin

HERE = os.path.dirname(os.path.abspath(__file__))

TEMPORARY = re.compile(r"quotes\.bbs\.tmp\.[A-Za-z0-9]{6}")
# Small file systems; xfs wants the switch its own test suite uses for one under 300 MiB.
SMALL_XFS = {"TEST_DIR": "/tmp", "TEST_DEV": "/dev/null", "QA_CHECK_FS": "1"}
FILE_SYSTEMS = {
    "ext4": dict(type="ext4", size=32, mkfs=["mkfs.ext4", "-q", "-F", "{image}", "32M"],
                 check=["e2fsck", "-fn"]),
    # Without the flush the kernel adds before a rename over a file, a missing one shows.
    "ext4 noauto_da_alloc": dict(type="ext4", size=32, options="noauto_da_alloc",
                                 mkfs=["mkfs.ext4", "-q", "-F", "{image}", "32M"],
                                 check=["e2fsck", "-fn"]),
    "xfs": dict(type="xfs", size=64, mkfs=["mkfs.xfs", "-q", "-f", "-d", "size=64m", "{image}"],
                check=["xfs_repair", "-n", "-f"]),
    "btrfs": dict(type="btrfs", size=128, mkfs=["mkfs.btrfs", "-q", "-b", "128m", "{image}"],
                  check=["btrfs", "check", "--readonly"]),
    "vfat": dict(type="vfat", size=32, mkfs=["mkfs.fat", "{image}", "32768"],
                 check=["fsck.fat", "-n"]),
}
WEAKENINGS = ["all", "directory", "after-rename"]
MARK = "KVMARK"
OLD_ESCAPED = "".join("\\%03o" % b for b in OLD_BULLETIN)  # for the guest's printf
NOTE = "note: "
UNMOUNTABLE = "unmountable: "
BATCH = 48  # states per checking boot: a boot under emulation costs seconds
# Dated runs, sets of lost writes before each flush completes, and sets of torn sectors for
# each write under way at each cut. The sample is the test's.
SAMPLE, FULL = (3, 8, 2), (8, 4096, 16)
TRACE_KB = 16384
ATTEMPTS = 3  # boots of a guest that stalls  # the trace buffer: far more than a workload's requests fill


def dates(runs):
    """Distinct dates, Christmas Day the third."""
    first = datetime.date(2026, 12, 19)
    return [first + datetime.timedelta(days=3 * i) for i in range(runs)]


def cores():
    """The cores this process may use: one guest each."""
    return len(os.sched_getaffinity(0))


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


def mount_options(fs):
    return f"-o {fs['options']}" if fs.get("options") else ""


def written_extents(path):
    """What a sparse file holds, as (offset, bytes): a copy of the image is only this much."""
    extents = []
    with open(path, "rb") as f:
        end, offset = os.fstat(f.fileno()).st_size, 0
        while offset < end:
            try:
                offset = os.lseek(f.fileno(), offset, os.SEEK_DATA)
            except OSError:  # ENXIO: no data past here
                break
            hole = os.lseek(f.fileno(), offset, os.SEEK_HOLE)
            f.seek(offset)
            extents.append((offset, f.read(hole - offset)))
            offset = hole
    return extents


class Recording:
    """One workload on a fresh file system in a guest, with its write log."""

    def __init__(self, box, name, weakening, runs):
        self.name, self.weakening = name, weakening
        fs = FILE_SYSTEMS[name]
        self.fs = fs
        self.work = tempfile.mkdtemp(dir=box.work, prefix="rec.")
        self.base = os.path.join(self.work, "base.img")
        self.mark_base = fs["size"] * 2048  # sectors past the file system, for the marks
        with open(self.base, "wb") as f:
            f.truncate((fs["size"] + 1) << 20)
        run([a.format(image=self.base) for a in fs["mkfs"]], check=True,
            env={**os.environ, **SMALL_XFS})
        self.extents = written_extents(self.base)
        disk, log = os.path.join(self.work, "disk.img"), os.path.join(self.work, "log.img")
        self.dates = dates(runs)
        preload = f"LD_PRELOAD=/shim.so KORVANEL_WEAKEN={weakening}" if weakening else ""
        lines = [
            # Writeback soon after a change, so that states between a run's flushes show it.
            "echo 100 >/proc/sys/vm/dirty_writeback_centisecs",
            "echo 100 >/proc/sys/vm/dirty_expire_centisecs",
            # The kernel's own account of each request: which writes a flush covers.
            f"T=/sys/kernel/tracing; mount -t tracefs none $T && echo {TRACE_KB} >$T/buffer_size_kb"
            " && echo 1 >$T/events/block/block_rq_issue/enable"
            " && echo 1 >$T/events/block/block_rq_complete/enable || exit",
            # A mark goes straight to the disk, past the file system, and asks for no flush.
            f"mark() {{ /mark /dev/vda $(({self.mark_base} + $1)) \"{MARK} $2\" $3; }}",
            f"mount -t {fs['type']} {mount_options(fs)} /dev/vda /mnt || exit",
            "cd /mnt",
            f"printf '{OLD_ESCAPED}' >quotes.bbs",
            "sync",
            "mark 0 ready flush",
        ]
        for number, day in enumerate(self.dates, 1):
            lines += [f"date -s '{day} 12:00:00' >/dev/null",
                      f"mark {2 * number - 1} 'start {number}'",
                      f"env {preload} /korvanel; status=$?",
                      f"mark {2 * number} \"exit {number} $status\"",
                      "sleep 2"]
        # Unmounted, so that no request is under way when the trace stops.
        lines += ["mark 99 end", "cd /", "umount /mnt", "echo 0 >$T/tracing_on", "echo recorded",
                  "cat $T/trace"]
        for _ in range(ATTEMPTS):
            self.write_image(disk, [])
            with open(log, "wb") as f:
                f.truncate(0)
                f.truncate(4 << 30)
            out = boot(box, "\n".join(lines) + "\n", [
                "-blockdev", f"driver=file,node-name=data,filename={disk}",
                "-blockdev", f"driver=file,node-name=log,filename={log}",
                "-blockdev", "driver=blklogwrites,node-name=logged,file=data,log=log",
                # One log entry for each of the guest's requests.
                "-device", "virtio-blk-pci,drive=logged,request-merging=off"], 900)
            if b"recorded" in out:
                break
        else:
            raise RuntimeError(f"{name}: the workload did not finish: {out[-2000:]!r}")
        self.trace = replay.Trace(out.decode(errors="replace"), replay.read_log(log))
        os.unlink(log)
        os.unlink(disk)
        with open(self.base, "rb") as f:
            self.base_map = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        self.read_marks()

    def write_image(self, path, writes):
        """The fresh file system, and then `writes`, in a new sparse file."""
        with open(path, "wb") as f:
            f.truncate(os.path.getsize(self.base))
            for offset, data in self.extents:
                f.seek(offset)
                f.write(data)
            for write in writes:
                f.seek(write.sector * 512)
                f.write(write.data)

    def is_mark(self, write):
        return write.sector >= self.mark_base

    def base_sector(self, sector):
        return self.base_map[sector * 512:(sector + 1) * 512]

    def read_marks(self):
        """Where the setup ended, and where each run started and exited 0: the places in the
        trace where their marks were issued."""
        self.ready, self.started, self.acknowledged = None, {}, []
        for write in self.trace.writes:
            if not self.is_mark(write):
                continue
            words = write.data.split(b"\n")[0].decode().split()
            if words[1] == "ready":
                self.ready = write.issued
            elif words[1] == "start":
                self.started[int(words[2])] = write.issued
            elif words[1] == "exit" and words[3] == "0":
                self.acknowledged.append((write.issued, int(words[2])))
        if self.ready is None or len(self.acknowledged) != len(self.dates):
            raise RuntimeError(f"{self.name}: not every run exited 0 (and marked it)")

    def required(self, state):
        """The newest run that had exited 0 before a cut that could leave `state`."""
        return max([run for issued, run in self.acknowledged if issued < state.cut], default=0)

    def flushes_per_run(self):
        return [self.trace.flushes_between(self.started[run], issued)
                for issued, run in self.acknowledged]

    def flush_races(self):
        """Writes of the workload that completed while a flush was under way."""
        return self.trace.flush_races([w for w in self.trace.writes
                                       if not self.is_mark(w) and w.issued > self.ready])

    def bulletins(self):
        return [OLD_BULLETIN] + [expected_bulletin(day) for day in self.dates]


CHECK = r"""want={count} waited=0
until [ $(ls /sys/class/scsi_disk | wc -l) -ge $want ] || [ $waited -ge 120 ]; do
  sleep 1; waited=$((waited + 1))
done
for d in /sys/class/scsi_disk/*; do
  t=${{d##*/}}; t=${{t#*:*:}}; t=${{t%:*}}
  dev=/dev/$(ls $d/device/block)
  [ -x /btrfs ] && /btrfs device scan --forget >/dev/null 2>&1
  if mount -t {type} {options} $dev /mnt 2>/dev/null; then
    echo "M $t 0"
    for f in /mnt/* /mnt/.*; do
      [ -f "$f" ] || continue
      echo "F $t ${{f##*/}}"; od -An -tx1 -v "$f"; echo E
    done
    umount /mnt
  else
    echo "M $t 1"
  fi
done
echo checked
"""


def boot(box, job, args, timeout):
    """The guest's output, or none where it stalled: on a heavily loaded host an emulated disk
    now and then never shows up, and the next boot goes on."""
    try:
        return box.guest.boot(job, args, timeout=timeout)
    except subprocess.TimeoutExpired:
        return b""


def check_batch(box, recording, batch):
    """Each state of `batch` rebuilt, mounted and read by the guest, then checked here."""
    scratch = tempfile.mkdtemp(dir=recording.work, prefix="check.")
    try:
        images, args = [], ["-device", "virtio-scsi-pci,id=scsi"]
        for number, state in enumerate(batch):
            image = os.path.join(scratch, f"{number}.img")
            recording.write_image(image, state.writes())
            images.append(image)
            args += ["-blockdev", f"driver=file,node-name=s{number},filename={image}",
                     "-device", f"scsi-hd,drive=s{number},bus=scsi.0,channel=0,scsi-id={number},"
                     "lun=0"]
        fs = recording.fs
        job = CHECK.format(count=len(batch), type=fs["type"], options=mount_options(fs))
        for _ in range(ATTEMPTS):
            out = boot(box, job, args, 600)
            seen = parse_check(out.decode(errors="replace"))
            if b"checked" in out and len(seen) == len(batch):
                break
            for number, state in enumerate(batch):  # the mounts wrote to them
                recording.write_image(images[number], state.writes())
        else:
            raise RuntimeError(f"{recording.name}: the check did not finish: {out[-2000:]!r}")
        verdicts = []
        for number, state in enumerate(batch):
            result = run(fs["check"] + [images[number]], text=True, errors="replace")
            verdicts.append(verdict(recording, state, seen.get(number), result))
        return verdicts
    finally:
        shutil.rmtree(scratch)


def parse_check(text):
    seen, current, hexes = {}, None, []
    for line in text.replace("\r", "").split("\n"):
        if current is not None:
            if line == "E":
                seen[current[0]]["files"][current[1]] = bytes.fromhex("".join(hexes))
                current, hexes = None, []
            else:
                hexes.append(line.replace(" ", ""))
        elif line.startswith("M "):
            _, t, status = line.split()
            seen[int(t)] = {"mounted": status == "0", "files": {}}
        elif line.startswith("F "):
            _, t, name = line.split(" ", 2)
            current = (int(t), name)
    return seen


def verdict(recording, state, seen, fsck):
    """None for a good state, else what was wrong with it. A note (NOTE first) is a finding of
    FAT's own that no order of the program's calls can prevent; a volume that a torn write left
    unable to mount (UNMOUNTABLE first) is the file system's own block torn, which no program
    can prevent either. The same cut with that write whole or not made at all is a state of its
    own, checked as any other, so a volume broken for another cause still shows."""
    if seen is None or not seen["mounted"]:
        return UNMOUNTABLE + state.torn if state.torn else "does not mount"
    required = recording.required(state)
    bulletins = recording.bulletins()
    files = dict(seen["files"])
    bulletin = files.pop("quotes.bbs", None)
    strays = [name for name in files if not TEMPORARY.fullmatch(name)]
    if strays:
        return f"files besides the bulletin: {strays}"
    if bulletin is None:
        return "no quotes.bbs"
    if bulletin not in bulletins:
        return f"not a whole bulletin: {bulletin[:80]!r}"
    if bulletins.index(bulletin) < required:
        return f"run {bulletins.index(bulletin)}'s bulletin after run {required} exited 0"
    if fsck.returncode == 0:
        return None
    found = f"{recording.fs['check'][0]} exit {fsck.returncode}: " + " ".join(fsck.stdout.split())
    if recording.fs["type"] != "vfat":
        return found
    # After a cut FAT is seldom clean (the dirty bit, one FAT of two, a lost cluster); what
    # counts is what its check would do to the bulletin. The rename dirties the directory and
    # the FAT at once and one flush writes both: a disk that writes them out of order can leave
    # the entry on a freed cluster, and that is no fault of the program's.
    if not re.search(r"^/quotes\.bbs$", fsck.stdout, re.M):
        return None
    return found if state.in_order else NOTE + found


class Box:
    def __init__(self, cache, work, korvanel):
        self.work = work
        shim = os.path.join(work, "shim.so")
        run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, os.path.join(HERE, "shim.c"), "-ldl"],
            check=True)
        mark = os.path.join(work, "mark")
        run(["cc", "-O2", "-o", mark, os.path.join(HERE, "mark.c")], check=True)
        program = os.path.join(work, "korvanel")  # by this name in the guest, whatever the build's
        shutil.copy(korvanel, program)
        programs = [program, shim, mark]
        if shutil.which("btrfs"):
            programs.append(shutil.which("btrfs"))  # to forget a copy's ID between mounts
        self.guest = guest.Guest(cache, work, programs)


class Counts:
    """What the replay found for one recording."""

    def __init__(self, recording, verdicts, states):
        def kind(prefix):
            return [v[len(prefix):] for v in verdicts if v is not None and v.startswith(prefix)]
        self.states = len(verdicts)
        self.faults = [v for v in verdicts if v is not None and
                       not v.startswith((NOTE, UNMOUNTABLE))]
        self.notes, self.unmountable = kind(NOTE), kind(UNMOUNTABLE)
        self.torn = sum(state.torn is not None for state in states)
        self.races = recording.flush_races()
        self.flushes = recording.flushes_per_run()


def measure(box, names, weakenings, runs, subsets, tears, jobs):
    """{(file system, weakening): Counts}"""
    pool = concurrent.futures.ThreadPoolExecutor(jobs)
    recordings = {(name, weakening): pool.submit(Recording, box, name, weakening, runs)
                  for name in names for weakening in [None] + weakenings}
    checks = {}
    for key, future in recordings.items():
        recording = future.result()
        found = replay.states(recording.trace, recording.is_mark, recording.ready,
                              recording.base_sector, subsets, tears)
        print(f"{key[0]} ({key[1] or 'as built'}): {len(found)} crash states to check",
              file=sys.stderr, flush=True)
        checks[key] = (recording, found, [pool.submit(check_batch, box, recording,
                                                      found[i:i + BATCH])
                                          for i in range(0, len(found), BATCH)])
    table = {}
    for key, (recording, found, batches) in checks.items():
        verdicts = [v for batch in batches for v in batch.result()]
        table[key] = Counts(recording, verdicts, found)
        shutil.rmtree(recording.work)
    pool.shutdown()
    return table


def spread(values):
    return f"{min(values)}" if min(values) == max(values) else f"{min(values)}-{max(values)}"


def print_table(table, names, weakenings, out=sys.stdout):
    heads = ["file system", "states", "bad", "unmountable", "torn", "in flight",
             "flushes a run (2 needed)"] + [f"weakened {w}: bad" for w in weakenings]
    rows = []
    for name in names:
        counts = table[name, None]
        rows.append([name, str(counts.states), str(len(counts.faults)),
                     str(len(counts.unmountable)), str(counts.torn), str(counts.races),
                     spread(counts.flushes)] +
                    [f"{len(table[name, w].faults)} of {table[name, w].states}"
                     for w in weakenings])
    widths = [max(len(row[i]) for row in rows + [heads]) for i in range(len(heads))]
    for row in [heads] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip(), file=out)
    print("states: crash states checked; unmountable: a torn write of the file system's own left "
          "it unable to mount (not counted as bad); torn: states with a write torn; in flight: "
          "writes that completed while a flush was under way (not covered by it)", file=out)
    for (name, weakening), counts in table.items():
        for fault in counts.faults[:5]:
            print(f"{name} ({weakening or 'as built'}): {fault}", file=out)
        for torn in sorted(set(counts.unmountable)) if weakening is None else []:
            print(f"{name}: unmountable after a torn {torn}: "
                  f"{counts.unmountable.count(torn)} states", file=out)
        if weakening is None and counts.notes:
            print(f"{name}: in {len(counts.notes)} states the rename's one flush reached the disk "
                  f"out of order and the file system's check would cut the bulletin: "
                  f"{counts.notes[0]}", file=out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--full", action="store_true",
                        help="more runs, and more sets of lost writes and of torn sectors")
    parser.add_argument("--file-systems", nargs="*", default=list(FILE_SYSTEMS))
    parser.add_argument("--weakenings", nargs="*", default=WEAKENINGS)
    parser.add_argument("--korvanel", default=os.environ.get("KORVANEL"))
    parser.add_argument("--cache", default=os.environ.get("KORVANEL_POWERCUT_CACHE"))
    args = parser.parse_args()
    runs, subsets, tears = FULL if args.full else SAMPLE
    with tempfile.TemporaryDirectory(prefix="powercut.") as work:
        box = Box(args.cache or work, work, args.korvanel)
        table = measure(box, args.file_systems, args.weakenings, runs, subsets, tears,
                        cores())
    print_table(table, args.file_systems, args.weakenings)


if __name__ == "__main__":
    main()
