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

from harness import PACKAGES, libfaketime, tool

KORVANEL_COM = os.path.join(os.environ["KORVANEL_DOS_DIR"], "KORVANEL.COM")
# LATEKEY.COM types keys at a point in the emulated time; KEYLEFT.COM shows those left over.
HELPERS = [os.path.join(os.environ["KORVANEL_DOS_DIR"], "tests", "dos", name)
           for name in ("LATEKEY.COM", "KEYLEFT.COM")]
TIME_LIMIT = 30  # seconds: DOSBox ignores SIGTERM, so its process group is killed past this
PACKAGES.update({"dosbox": "dosbox", "mcopy": "mtools", "mattrib": "mtools", "mdir": "mtools",
                 "mmd": "mtools", "mkfs.fat": "dosfstools", "fsck.fat": "dosfstools"})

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


def batch(drive, commands):
    lines = ["@echo off", f"{drive}:"]
    for n, command in enumerate(commands):
        lines += [line.format(command=command, n=n) for line in RUN_LINES]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def start(root, steps, when, preload=(), extra_env=None, wrap=()):
    """Runs DOSBox once, headless, on STEPS, with the clock at WHEN and ROOT its home and working
    folder; PRELOAD are libraries loaded after libfaketime, WRAP a program that starts DOSBox
    (strace)."""
    args = [*wrap, tool("dosbox"), "-noconsole"]
    for step in (*steps, "exit"):
        args += ["-c", step]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": root, "TZ": "UTC",
           "SDL_VIDEODRIVER": "dummy", "SDL_AUDIODRIVER": "dummy",
           "LD_PRELOAD": ":".join((libfaketime(), *preload)), "FAKETIME": "@" + when,
           **(extra_env or {})}
    process = subprocess.Popen(args, env=env, cwd=root, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        process.wait(timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise AssertionError(f"DOSBox still running after {TIME_LIMIT} s: {steps}")


class Machine:
    """A scratch folder with drive C:, a FAT12 image for drive A:, and room for more."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvanel-dos-")
        self.c = os.path.join(self.root, "c")
        os.mkdir(self.c)
        for program in (KORVANEL_COM, *HELPERS):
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
        for name in ("STATUS.TXT", "OUT.TXT"):
            if os.path.exists(os.path.join(self.c, name)):
                os.unlink(os.path.join(self.c, name))
        with open(os.path.join(self.c, "RUN.BAT"), "wb") as f:
            f.write(batch(drive, commands))
        steps = [f"mount c {self.c}", f"imgmount a {self.image} -t floppy"]
        steps += [f"mount {letter} {path}" for letter, path in folders]
        if version:
            steps.append(f"ver set {version}")
        steps.append("call c:\\run.bat")
        start(self.root, steps, when)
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

    def root_entries(self):
        """How many entries the image's root directory holds, from its boot sector."""
        with open(self.image, "rb") as f:
            return int.from_bytes(f.read(512)[0x11:0x13], "little")

    def check_image(self):
        """fsck.fat's word that the run left the file system whole."""
        result = subprocess.run([tool("fsck.fat"), "-n", self.image], capture_output=True,
                                text=True)
        return result.returncode, result.stdout
