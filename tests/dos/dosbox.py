# SPDX-License-Identifier: ISC
"""Runs KORVANEL.COM under DOSBox, headless, on a FAT12 floppy image or a mounted host folder.

The program and a small batch file sit on drive C:, a host folder, so that the board's drive can
be filled to the last byte; the batch file notes each run's ERRORLEVEL in C:\\STATUS.TXT and its
standard output goes to C:\\OUT.TXT unless a case says otherwise."""

import os
import shutil
import signal
import subprocess
import tempfile

from fat_volume import Volume
from harness import libfaketime, tool

TIME_LIMIT = 30  # seconds: DOSBox ignores SIGTERM, so its process group is killed past this


def programs():
    """What drive C: holds, from the dos preset's build: KORVANEL.COM, and the helpers LATEKEY.COM,
    which types keys at a point in the emulated time, and KEYLEFT.COM, which shows those left."""
    build = os.environ["KORVANEL_DOS_DIR"]
    return [os.path.join(build, "KORVANEL.COM"),
            *(os.path.join(build, "tests", "dos", name) for name in ("LATEKEY.COM", "KEYLEFT.COM"))]

# One run's lines: the ERRORLEVEL test goes from the highest level down.
RUN_LINES = [
    "{command}",
    "if errorlevel 2 goto other{n}",
    "if errorlevel 1 goto one{n}",
    "echo 0 >> c:\\status.txt",
    "goto done{n}",
    ":one{n}",
    "echo 1 >> c:\\status.txt",
    "goto done{n}",
    ":other{n}",
    "echo 2 >> c:\\status.txt",
    ":done{n}",
]


def batch(drive, commands, setup=()):
    lines = ["@echo off", *setup, f"{drive}:"]
    for n, command in enumerate(commands):
        lines += [line.format(command=command, n=n) for line in RUN_LINES]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def launch(root, steps, when, preload=(), extra_env=None, wrap=()):
    """Starts DOSBox, headless, on STEPS, with the clock at WHEN and ROOT its home and working
    folder, and returns at once: wait() waits for it. PRELOAD are libraries loaded after
    libfaketime, WRAP a program that starts DOSBox (strace)."""
    args = [*wrap, tool("dosbox"), "-noconsole"]
    for step in (*steps, "exit"):
        args += ["-c", step]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root, "TZ": "UTC",
           "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
           "LD_PRELOAD": ":".join((libfaketime(), *preload)), "FAKETIME": "@" + when,
           **(extra_env or {})}
    return subprocess.Popen(args, env=env, cwd=root, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)


def wait(process, what):
    """Waits for a DOSBox that launch() started; past TIME_LIMIT its process group is killed
    and the failure names WHAT it was running."""
    try:
        process.wait(timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise AssertionError(f"DOSBox still running after {TIME_LIMIT} s: {what}")


class Machine:
    """A scratch folder with drive C:, a FAT12 image for drive A:, and room for more."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvanel-dos-")
        self.c = os.path.join(self.root, "c")
        os.mkdir(self.c)
        for program in programs():
            shutil.copy(program, self.c)
        self.image = os.path.join(self.root, "board.img")
        subprocess.run([tool("mkfs.fat"), "-C", self.image, "1440"], check=True,
                       stdout=subprocess.DEVNULL)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run(self, when, commands=("c:\\korvanel.com > c:\\out.txt",), drive="a", version=None,
            folders=()):
        """Runs the batch file once in a fresh DOSBox; returns the ERRORLEVELs and the output.
        FOLDERS are (letter, host path) pairs mounted besides A: and C:."""
        return self.finish(self.start(when, commands, drive, version, folders), commands)

    def start(self, when, commands, drive="a", version=None, folders=(), setup=()):
        """Starts the batch file in a fresh DOSBox, and returns at once: finish() waits for it.
        SETUP are lines the batch file runs first (a node's SET NODE=1)."""
        for name in ("STATUS.TXT", "OUT.TXT"):
            if os.path.exists(os.path.join(self.c, name)):
                os.unlink(os.path.join(self.c, name))
        with open(os.path.join(self.c, "RUN.BAT"), "wb") as f:
            f.write(batch(drive, commands, setup))
        steps = [f"mount c {self.c}", f"imgmount a {self.image} -t floppy"]
        steps += [f"mount {letter} {path}" for letter, path in folders]
        if version:
            steps.append(f"ver set {version}")
        steps.append("call c:\\run.bat")
        return launch(self.root, steps, when)

    def finish(self, process, commands):
        wait(process, commands)
        return self.read_c("STATUS.TXT").split(), self.read_c("OUT.TXT", binary=True)

    def read_c(self, name, binary=False):
        try:
            with open(os.path.join(self.c, name), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            data = b""
        return data if binary else data.decode("ascii")

    # The floppy image, through mtools.
    def mtools(self, program, *args, **kwargs):
        return subprocess.run([tool(program), "-i", self.image, *args], check=True,
                              capture_output=True, **kwargs).stdout

    def put(self, name, data, attributes=""):
        source = os.path.join(self.root, "put")
        with open(source, "wb") as f:
            f.write(data)
        self.mtools("mcopy", "-o", source, "::" + name)
        os.unlink(source)
        if attributes:
            self.mtools("mattrib", *attributes.split(), "::" + name)

    def make_directory(self, name):
        self.mtools("mmd", "::" + name)

    def fill(self):
        """Takes every free cluster of the image with one file."""
        listing = self.mtools("mdir", "::").decode()
        free = next(line for line in listing.splitlines() if line.endswith("bytes free"))
        self.put("FILLER.DAT", bytes(int(free.replace("bytes free", "").replace(" ", ""))))

    def state(self):
        """Every entry of the image: its attributes, and a file's bytes (None for a directory)."""
        # mdir and mattrib fail on an empty disk or directory, having listed what there is.
        listing = subprocess.run([tool("mdir"), "-i", self.image, "-/", "-b", "::"],
                                 capture_output=True, text=True).stdout
        directories = {line[3:-1] for line in listing.splitlines() if line.endswith("/")}
        entries = {}
        listing = subprocess.run([tool("mattrib"), "-i", self.image, "-/", "::*"],
                                 capture_output=True, text=True).stdout
        for line in listing.splitlines():
            attributes, path = line[:10].split(), line[10:].strip()
            data = None if path[3:] in directories else self.mtools("mcopy", "-n", path, "-")
            entries[path[3:]] = ("".join(attributes), data)
        return entries

    def crowd(self, count):
        """COUNT more empty files in the root directory, in one go."""
        folder = os.path.join(self.root, "crowd")
        os.mkdir(folder)
        names = [os.path.join(folder, f"CROWD{n:03}.DAT") for n in range(count)]
        for name in names:
            open(name, "wb").close()
        if names:
            self.mtools("mcopy", *names, "::")
        shutil.rmtree(folder)

    def volume(self):
        """The image as DOS reads it."""
        with open(self.image, "rb") as f:
            return Volume(f.read())

    def root_entries(self):
        """How many entries the image's root directory holds, from its boot sector."""
        return self.volume().root_entries

    def link(self, name, other):
        """A second root directory entry OTHER on NAME's clusters, as a rename cut off between
        its two directory writes leaves it."""
        with open(self.image, "r+b") as f:
            image = bytearray(f.read())
            volume = Volume(image)
            slots = [volume.root + 32 * n for n in range(volume.root_entries)]
            entry = next(at for at in slots if image[at:at + 11] == dos_name(name))
            free = next(at for at in slots if image[at] in (0x00, 0xE5))
            image[free:free + 32] = image[entry:entry + 32]
            image[free:free + 11] = dos_name(other)
            f.seek(0)
            f.write(image)

    def first_cluster(self, name):
        """Where NAME's chain starts, and whether the FAT has that cluster in use."""
        volume = self.volume()
        entry = next(entry for entry in volume.entries if entry.name == name)
        return entry.cluster, volume.next_cluster(entry.cluster) != 0

    def check_image(self):
        """fsck.fat's word that the run left the file system whole."""
        result = subprocess.run([tool("fsck.fat"), "-n", self.image], capture_output=True,
                                text=True)
        return result.returncode, result.stdout


def dos_name(name):
    """NAME as a directory entry holds it: eight and three characters, blank-padded."""
    stem, _, extension = name.partition(".")
    return (stem.ljust(8) + extension.ljust(3)).encode("ascii")


def race(rounds, runs, version=None, when="2024-12-20 10:00:00", nodes=2, set_node=False,
         board=None, views=()):
    """NODES DOSBox nodes on one host folder, started together, each running KORVANEL.COM RUNS
    times, for ROUNDS rounds; yields each round's ERRORLEVELs and reports, node by node, and the
    folder's files then. With SET_NODE, each node's batch file sets NODE to its number first, as
    a board's node start-up does. BOARD is the folder (a new one by default), VIEWS the mounts
    of it that the nodes take in turn, where each has its own."""
    machines = [Machine() for _ in range(nodes)]
    if board is None:
        board = os.path.join(machines[0].root, "board")
        os.mkdir(board)
    views = views or [board]
    commands = ("c:\\korvanel.com >> c:\\out.txt",) * runs
    try:
        for _ in range(rounds):
            started = [node.start(when, commands, drive="d", version=version,
                                  folders=(("d", views[number % len(views)]),),
                                  setup=(f"set node={number}",) if set_node else ())
                       for number, node in enumerate(machines, 1)]
            ended = [node.finish(process, commands) for node, process in zip(machines, started)]
            files = {}
            for name in os.listdir(board):
                with open(os.path.join(board, name), "rb") as f:
                    files[name] = f.read()
            yield ended, files
    finally:
        for node in machines:
            node.remove()
