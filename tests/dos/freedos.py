# SPDX-License-Identifier: ISC
"""Runs DOS programs on a real DOS kernel: the FreeDOS boot floppy in QEMU (no KVM), with board
disks beside it: B:, a 1.44 MB FAT12 floppy (write-protected or not), and C: to F:, small FAT16
hard disks of one partition each, which FreeDOS gives those letters in that order.

A boot runs one AUTOEXEC.BAT of many steps; each step's output goes to COM1 between lines that
name it, and its ERRORLEVEL after, so that one boot answers for many cases. QEMU is stopped once
the last line has come, after DOS has written out its buffers (FLUSH.COM)."""

import ctypes
import dataclasses
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import dosbox
from dos_powercut import Disk, make_image
from fat_volume import Volume
from harness import tool

TIME_LIMIT = 120  # seconds a boot may take before it is stopped and its test fails
FLOPPY = Disk("", "b", 1440, ("-F", "12"))
# A hard disk of 32 cylinders, 16 heads and 63 sectors a track, the geometry QEMU gives an image
# of its size, which FreeDOS's own CHS rule reads the partition by.
HARD_DISK = Disk("", "c", (32 * 16 * 63 - 63) // 2, ("-F", "16", "-h", "63", "-g", "16/63"),
                 True)
VERSIONS = {"FreeDOS as 2.10": "2.10", "FreeDOS as 3.30": "3.30", "FreeDOS as 5.00": "5.00",
            "FreeDOS 7.10": None}
END = "--- end of the boot"


def floppy_image():
    """The boot floppy's path, from the build's settings, read when a test runs."""
    return os.environ.get("KORVANEL_FREEDOS_IMAGE", "")


def missing():
    """Why the FreeDOS tests cannot run here, or "" when they can."""
    image = floppy_image()
    if not image or not os.path.isfile(image):
        return f"no FreeDOS boot floppy at {image or '(KORVANEL_FREEDOS_IMAGE unset)'}"
    if not shutil.which("qemu-system-i386"):
        return "no qemu-system-i386 (Debian's qemu-system-x86)"
    return ""


def helpers():
    """The DOS helpers a boot's batch file may call, from the dos preset's build."""
    build = os.environ["KORVANEL_DOS_DIR"]
    return {name: os.path.join(build, "tests", "dos", name)
            for name in ("FLUSH.COM", "LATEKEY.COM", "KEYLEFT.COM", "SCREEN.COM")}


class BoardDisk:
    """One board disk's image; mtools reaches a hard disk's volume past its partition table.
    Filling and reading it are the DOSBox machine's steps, on this image."""

    def __init__(self, root, kind, letter, files=None, write_protected=False):
        self.kind, self.letter, self.write_protected = kind, letter, write_protected
        self.root = root
        self.log = None  # a file to log the guest's writes to, if any (qemu_args)
        self.writes_a_second = None  # QEMU's limit on the guest's writes, if any
        self.path = os.path.join(root, f"{letter}.img")
        with open(self.path, "wb") as f:
            f.write(make_image(kind, files or {}, root))
        self.image = f"{self.path}@@{kind.start}" if kind.start else self.path

    mtools = dosbox.Machine.mtools
    put = dosbox.Machine.put
    make_directory = dosbox.Machine.make_directory
    fill = dosbox.Machine.fill
    state = dosbox.Machine.state
    crowd = dosbox.Machine.crowd

    def volume_bytes(self):
        with open(self.path, "rb") as f:
            f.seek(self.kind.start)
            return f.read(self.kind.kilobytes * 1024)

    def volume(self):
        return Volume(self.volume_bytes())

    def root_entries(self):
        return self.volume().root_entries

    def check_image(self):
        """fsck.fat's word on the volume."""
        with tempfile.NamedTemporaryFile(dir=self.root, suffix=".img") as f:
            f.write(self.volume_bytes())
            f.flush()
            result = subprocess.run([tool("fsck.fat"), "-n", f.name], capture_output=True,
                                    text=True)
        return result.returncode, result.stdout

    def qemu_args(self, index):
        """QEMU's words for this disk, the INDEXth of its interface. Where LOG names a file,
        the disk is reached through blklogwrites, which logs there every write the guest makes,
        in its order."""
        floppy = self.kind is FLOPPY
        readonly = ",readonly=on" if self.write_protected else ""
        if not self.log:
            interface = "floppy" if floppy else "ide"
            slow = (f",throttling.iops-write={self.writes_a_second}" if self.writes_a_second
                    else "")
            return ["-drive", f"file={self.path},format=raw,if={interface},index={index},"
                              f"cache=writethrough{readonly}{slow}"]
        node = f"board{self.letter}"
        device = (f"floppy,unit={index}" if floppy
                  else f"ide-hd,bus=ide.{index // 2},unit={index % 2}")
        return ["-blockdev", f"driver=file,filename={self.path},node-name={node}-disk,"
                             f"cache.direct=off{readonly}",
                "-blockdev", f"driver=file,filename={self.log},node-name={node}-log",
                "-blockdev", f"driver=blklogwrites,file={node}-disk,log={node}-log,"
                             f"node-name={node},log-sector-size=512",
                "-device", f"{device},drive={node}"]


@dataclasses.dataclass
class Step:
    """A batch step: its name, and the lines that run it. Its output to COM1 is its own. A step
    on a write-protected disk runs after DOS has written out its buffers, so that what DOS may
    still hold for that disk is not asked for again."""
    name: str
    lines: tuple
    after_flush: bool = False


def run_step(name, command, drive, folder="\\", after_flush=False):
    """A step that runs COMMAND (output >COM1) in FOLDER of DRIVE and notes its ERRORLEVEL."""
    return Step(name, (f"{drive}:", f"CD {folder}", command, *ERRORLEVEL_LINES), after_flush)


# The ERRORLEVEL, highest test first, as a line of its own on COM1; {n} is the step's number,
# which keeps the labels (eight characters at most) apart.
ERRORLEVEL_LINES = ("IF ERRORLEVEL 2 GOTO T{n}", "IF ERRORLEVEL 1 GOTO O{n}",
                    "ECHO ERRORLEVEL 0>COM1", "GOTO E{n}", ":O{n}", "ECHO ERRORLEVEL 1>COM1",
                    "GOTO E{n}", ":T{n}", "ECHO ERRORLEVEL 2>COM1", ":E{n}")


def autoexec(steps):
    """STEPS, in order, those after the flush last. COMMAND.COM is found on A:, as a board's
    PATH finds it on its own disk."""
    lines = ["@ECHO OFF", "PATH A:\\"]
    flushed = False
    for number, step in enumerate(steps):
        if step.after_flush and not flushed:
            lines.append("A:\\FLUSH.COM")
            flushed = True
        lines += [f"ECHO --- step {number}>COM1",
                  *(line.replace("{n}", str(number)) for line in step.lines)]
    lines += [] if flushed else ["A:\\FLUSH.COM"]
    lines.append(f"ECHO {END}>COM1")
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def config(version, buffers=20):
    lines = [f"VERSION={version}"] if version else []
    lines += ["FILES=20", f"BUFFERS={buffers}", "SHELL=A:\\COMMAND.COM /E:512 /P"]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


@dataclasses.dataclass
class Result:
    output: bytes  # what the step wrote to COM1, without its ERRORLEVEL line
    errorlevel: str


def results(serial, steps):
    """Each step's Result, by name, from COM1's bytes."""
    found = {}
    parts = re.split(rb"--- step (\d+)\r\n", serial.split(f"{END}\r\n".encode())[0])
    for number, text in zip(parts[1::2], parts[2::2]):
        level = re.search(rb"ERRORLEVEL (\d)\r\n$", text)
        found[steps[int(number)].name] = Result(text[:level.start()] if level else text,
                                                level.group(1).decode() if level else "")
    return found


class Machine:
    """A scratch folder with a copy of the boot floppy (A:), the programs on it, and the board
    disks of one boot."""

    def __init__(self, programs=()):
        self.root = tempfile.mkdtemp(prefix="korvanel-freedos-")
        self.floppy = os.path.join(self.root, "a.img")
        shutil.copy(floppy_image(), self.floppy)
        os.chmod(self.floppy, 0o644)
        self.disks = []
        self.copy_to_a(*helpers().values(), *programs)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def copy_to_a(self, *paths, name=None):
        target = "::" + (name or "")
        subprocess.run([tool("mcopy"), "-o", "-i", self.floppy, *paths, target], check=True)

    def write_to_a(self, name, data):
        source = os.path.join(self.root, name)
        with open(source, "wb") as f:
            f.write(data)
        self.copy_to_a(source)
        os.unlink(source)

    def add_floppy(self, files=None, write_protected=False):
        disk = BoardDisk(self.root, FLOPPY, "b", files, write_protected)
        self.disks.append(disk)
        return disk

    def add_hard_disk(self, files=None):
        letter = "cdef"[sum(disk.kind is HARD_DISK for disk in self.disks)]
        disk = BoardDisk(self.root, HARD_DISK, letter, files)
        self.disks.append(disk)
        return disk

    def command(self, when):
        args = [tool("qemu-system-i386"), "-m", "16", "-no-reboot", "-boot", "a",
                "-accel", "tcg", "-smp", "1", "-nodefaults", "-vga", "std", "-display", "none",
                "-serial", "file:com1.txt", "-monitor", "unix:monitor,server,nowait",
                "-rtc", f"base={when.strftime('%Y-%m-%dT%H:%M:%S')}",
                "-drive", f"file={self.floppy},format=raw,if=floppy,index=0"]
        disks = {"floppy": 1, "ide": 0}
        for disk in self.disks:
            interface = "floppy" if disk.kind is FLOPPY else "ide"
            args += disk.qemu_args(disks[interface])
            disks[interface] += 1
        return args

    def boot(self, steps, when, version=None, buffers=20, started=None):
        """Boots with STEPS as AUTOEXEC.BAT, the clock at WHEN, as VERSION; returns each step's
        Result by name. STARTED, if given, is called with the QEMU process and its Monitor once
        it runs."""
        steps = sorted(steps, key=lambda step: step.after_flush)
        self.write_to_a("CONFIG.SYS", config(version, buffers))
        self.write_to_a("AUTOEXEC.BAT", autoexec(steps))
        for name in ("com1.txt", "monitor"):
            if os.path.exists(os.path.join(self.root, name)):
                os.unlink(os.path.join(self.root, name))
        with open(os.path.join(self.root, "qemu.txt"), "wb") as errors:
            process = subprocess.Popen(self.command(when), cwd=self.root,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=errors, start_new_session=True,
                                       preexec_fn=end_with_the_test)
        monitor = Monitor(self.root)
        try:
            monitor.connect(process)
            if started:
                started(process, monitor)
            text = self.wait_for_end(process, monitor)
        finally:
            monitor.close()
            stop(process)
        return results(text, steps)

    def wait_for_end(self, process, monitor):
        """COM1's bytes once the boot's last line has come. Fails where QEMU ends before it,
        DOS asks at the console what to do about a disk error (which no one would answer), or
        the boot outlasts TIME_LIMIT."""
        deadline = time.monotonic() + TIME_LIMIT
        serial = os.path.join(self.root, "com1.txt")
        looks = 0
        while True:
            text = read(serial)
            if f"{END}\r\n".encode() in text:
                return text
            if process.poll() is not None:
                raise AssertionError("QEMU ended before the boot's last line: "
                                     f"{read(os.path.join(self.root, 'qemu.txt'))!r}\n{text!r}")
            looks += 1
            if looks % 20 == 0:
                screen = monitor.screen()
                asked = [line for line in screen if CRITICAL_PROMPT.search(line)]
                if asked:
                    raise DiskErrorPrompt("\n".join(line for line in screen if line))
            if time.monotonic() > deadline:
                screen = "\n".join(line for line in monitor.screen() if line)
                raise AssertionError(f"the boot outlasted {TIME_LIMIT} s; COM1 had {text!r}; "
                                     f"the screen shows:\n{screen}")
            time.sleep(0.05)


# FreeDOS's question after a disk error that no program took: "(A)bort, (I)gnore, (R)etry,
# (F)ail?" and the like.
CRITICAL_PROMPT = re.compile(r"\(A\)bort|Abort, Retry")


class DiskErrorPrompt(AssertionError):
    """DOS waits at the console for an answer to a disk error: the screen, as it shows."""


def end_with_the_test():
    """In QEMU's process before it starts: SIGTERM once the thread that started it is gone, so
    that a test killed (a CTest timeout) leaves no QEMU behind."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


PR_SET_PDEATHSIG = 1


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class Monitor:
    """QEMU's human monitor, on the socket "monitor" in the machine's folder: sendkey, and the
    text screen read from the display's memory."""

    def __init__(self, root):
        self.root = root
        self.sock = None

    def connect(self, process):
        deadline = time.monotonic() + TIME_LIMIT
        while self.sock is None:
            sock = socket.socket(socket.AF_UNIX)
            try:
                sock.connect(os.path.join(self.root, "monitor"))
                self.sock = sock
            except (FileNotFoundError, ConnectionRefusedError):
                sock.close()
                if process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("QEMU's monitor never opened")
                time.sleep(0.05)
        self.receive()

    def receive(self):
        """What the monitor says up to its next prompt."""
        text = b""
        while not text.endswith(b"(qemu) "):
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            text += chunk
        return text

    def send(self, command):
        self.sock.sendall(command.encode() + b"\n")
        return self.receive()

    def screen(self):
        """The 80x25 text screen's lines, characters without colours."""
        self.send('pmemsave 0xb8000 4000 "screen.bin"')
        with open(os.path.join(self.root, "screen.bin"), "rb") as f:
            characters = f.read()[::2].decode("cp437")
        return [characters[at:at + 80].rstrip() for at in range(0, 2000, 80)]

    def ticks(self):
        """The BIOS's count of timer ticks (0040:006Ch), about 18.2 a second of the guest's."""
        answer = self.send("xp /1wx 0x46c").decode(errors="replace")
        return int(re.search(r"0000046c: (0x[0-9a-f]+)", answer).group(1), 16)

    def close(self):
        if self.sock:
            self.sock.close()


def dos_date(day):
    """DATE's argument as FreeDOS's default (US) country reads it."""
    return f"{day.month:02}-{day.day:02}-{day.year}"
