# SPDX-License-Identifier: ISC
"""KORVANEL.COM on an emulated 386 (Debian's python3-unicorn) under a DOS of a few lines kept
here: files in a dictionary, one drive, and a console that only ever gets Ctrl-Break. It counts
what the program does and fails the calls it is told to, as a real disk would: with an error code,
a short write, or a critical error that goes through the program's own INT 24h handler, as DOS 2.x
and 3.x call it; and it passes Ctrl-Break on through INT 23h at a call, as DOS does."""

try:
    from unicorn import UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INSN, UC_HOOK_INTR, UC_MODE_16, Uc
    from unicorn import x86_const as r
except ImportError as missing:
    raise ImportError(f"unicorn cannot be loaded ({missing}): install the Debian packages "
                      "python3-unicorn, python3-distutils and python3-pkg-resources, and run "
                      "this with Debian's /usr/bin/python3") from missing

SEGMENT = 0x1000  # the program's
ENVIRONMENT_SEGMENT = 0x3000  # the environment block's, where the run is given one
TEMPORARY = "any file but the bulletin"
# Where the INT 24h handler returns to DOS (an INT F0h traps it) and the INT 23h handler (INT F1h).
DOS_SEGMENT = 0xF000
BACK_FROM_CRITICAL_ERROR, BACK_FROM_CTRL_BREAK = 0, 2
BIOS_TICKS = 0x46C  # 0040:006Ch
INSTRUCTION_LIMIT = 10_000_000
CARRY = 1
REGISTERS = {name: getattr(r, f"UC_X86_REG_{name.upper()}") for name in (
    "ax", "bx", "cx", "dx", "si", "di", "bp", "sp", "ds", "es", "cs", "ss", "ip", "eflags")}
# Saved by DOS at the INT 21h, from the lowest address up, as its INT 24h handler finds them.
SAVED = ("ax", "bx", "cx", "dx", "si", "di", "bp", "ds", "es")
CALLS = {0x0B: "key check", 0x36: "free space", 0x3C: "create", 0x5B: "create", 0x3D: "open",
         0x3E: "close", 0x3F: "read", 0x40: "write", 0x41: "delete", 0x43: "attributes",
         0x4E: "find", 0x56: "rename", 0x68: "commit"}
# The real-time clock's seconds change after this many reads, as though the host's second ended.
READS_PER_SECOND = 40
# A file's date and time as DOS packs them: one the program did not write, and its own (20
# December 2026, 10:00).
STAMP_BEFORE, STAMP_OF_THE_RUN = (0x5921, 0x0000), (0x5D94, 0x5000)
CTRL_BREAK = ("break",)  # a fault: Ctrl-Break, passed on at the call
OTHER_RUN = "other run"  # a fault: another node's run changes the files, then the call goes on


class Dos:
    """FAULTS maps (call, file name), or the number of an INT 21h call counted from 1, to what
    the call does, once, instead: ("error", code), ("short",) for a write that takes one byte
    less, ("critical", code) for INT 24h's error code, CTRL_BREAK, or (OTHER_RUN, {name: bytes,
    or None to remove it}), or a list of these for the calls in turn; TEMPORARY stands for any
    file but the bulletin, None for any. A failed
    close leaves the handle open. The current directory is the root unless IN_ROOT is false. With
    CONSOLE, standard input and output are the console, and Ctrl-Break comes at the first call
    once the BIOS clock reaches CTRL_BREAK_TICK (it ticks while the program halts). A run that
    DOS's own INT 23h handler ends has exit_code CTRL_BREAK. TIME is the clock's (hour, minute,
    second); ENVIRONMENT, where given, the variables the program gets (["NODE=1"]), else none."""

    def __init__(self, files, version=(5, 0), attributes=None, faults=None,
                 date=(2026, 12, 20), in_root=True, console=False, ctrl_break_tick=None,
                 free_clusters=1000, time=(10, 0, 0), environment=None):
        self.files, self.version, self.date, self.time = dict(files), version, date, time
        self.environment = environment
        self.attributes = attributes or {}
        self.faults = {key: list(fault) if isinstance(fault, list) else fault
                       for key, fault in (faults or {}).items()}  # a list is used up here
        self.in_root, self.console, self.ctrl_break_tick = in_root, console, ctrl_break_tick
        self.handles, self.vectors, self.ticks = {}, {}, 0
        self.calls, self.instructions, self.output, self.exit_code = 0, 0, b"", None
        self.errors = b""  # what went to standard error
        self.free_clusters = free_clusters  # of one 512-byte sector each
        self.answers = []  # what the INT 24h handler answered, where it returned to DOS
        self.created = []  # the names of the files the program made
        # Each file's date and time; a rename takes its entry's along.
        self.stamps = {name: STAMP_BEFORE for name in self.files}
        self.cmos_index, self.cmos_reads, self.dta, self.finding = 0, 0, 0x80, []
        self.log = []  # (the call's number, its name, the files it names) of each file call

    # The machine.
    def run(self, program, tail=b""):
        """Runs PROGRAM with the command tail TAIL (what follows its name)."""
        self.cpu = cpu = Uc(UC_ARCH_X86, UC_MODE_16)
        cpu.mem_map(0, 0x100000)
        cpu.mem_write(SEGMENT * 16 + 0x80, bytes([len(tail)]) + tail + b"\r")
        cpu.mem_write(SEGMENT * 16 + 0x100, program)
        if self.environment is not None:
            block = b"".join(variable.encode() + b"\0" for variable in self.environment) + b"\0"
            cpu.mem_write(ENVIRONMENT_SEGMENT * 16, block)
            cpu.mem_write(SEGMENT * 16 + 0x2C, ENVIRONMENT_SEGMENT.to_bytes(2, "little"))
        cpu.mem_write(DOS_SEGMENT * 16 + BACK_FROM_CRITICAL_ERROR, b"\xcd\xf0")
        cpu.mem_write(DOS_SEGMENT * 16 + BACK_FROM_CTRL_BREAK, b"\xcd\xf1")
        for segment in ("cs", "ds", "es", "ss"):
            self.set(segment, SEGMENT)
        self.set("sp", 0xFFFE)
        cpu.hook_add(UC_HOOK_CODE, self._count)
        cpu.hook_add(UC_HOOK_INTR, self._interrupt)
        cpu.hook_add(UC_HOOK_INSN, self._port_in, None, 1, 0, r.UC_X86_INS_IN)
        cpu.hook_add(UC_HOOK_INSN, self._port_out, None, 1, 0, r.UC_X86_INS_OUT)
        start = SEGMENT * 16 + 0x100
        while True:
            cpu.emu_start(start, -1, count=INSTRUCTION_LIMIT - self.instructions)
            start = self.get("cs") * 16 + self.get("ip")
            if self.exit_code is not None or self.instructions >= INSTRUCTION_LIMIT:
                return self
            assert cpu.mem_read(start - 1, 1) == b"\xf4", "stopped, but not at a HLT"
            # Halted until the next interrupt: the timer's.
            self.ticks += 1
            cpu.mem_write(BIOS_TICKS, self.ticks.to_bytes(4, "little"))

    def get(self, name):
        return self.cpu.reg_read(REGISTERS[name])

    def set(self, name, value):
        self.cpu.reg_write(REGISTERS[name], value)

    def _count(self, *_):
        self.instructions += 1

    # The CMOS real-time clock, ports 70h (the register) and 71h: only its seconds are read.
    def _port_out(self, _, port, size, value, __):
        if port == 0x70:
            self.cmos_index = value & 0x7F

    def _port_in(self, _, port, size, __):
        if port != 0x71 or self.cmos_index != 0:
            return 0xFF
        self.cmos_reads += 1
        return self.cmos_reads // READS_PER_SECOND % 60

    def _interrupt(self, _, number, __):
        if number == 0x21:
            self.calls += 1
            if self.ctrl_break_tick is not None and self.ticks >= self.ctrl_break_tick:
                self.ctrl_break_tick = None
                return self._ctrl_break()
            self._call(self.get("ax") >> 8, self.get("ax") & 0xFF)
        elif number == 0xF0:
            self._back_from_critical_error()
        elif number == 0xF1:
            self._back_from_ctrl_break()

    def _push(self, value):
        self.set("sp", (self.get("sp") - 2) & 0xFFFF)
        self._write_word(self.get("sp"), value)

    def _pop(self):
        value = int.from_bytes(self.cpu.mem_read(self.get("ss") * 16 + self.get("sp"), 2),
                               "little")
        self.set("sp", (self.get("sp") + 2) & 0xFFFF)
        return value

    def _write_word(self, offset, value):
        self.cpu.mem_write(self.get("ss") * 16 + offset, value.to_bytes(2, "little"))

    def done(self, ax=None, failed=False, **registers):
        if ax is not None:
            self.set("ax", ax)
        for name, value in registers.items():
            self.set(name, value)
        flags = self.get("eflags")
        self.set("eflags", flags | CARRY if failed else flags & ~CARRY)

    # The program's INT 24h handler, called as DOS calls it: on the caller's stack, with the
    # caller's registers saved below DOS's own return address.
    def _critical_error(self, code):
        self._push(self.get("eflags") & 0xFFFF)
        self._push(self.get("cs"))
        self._push(self.get("ip"))
        for name in reversed(SAVED):
            self._push(self.get(name))
        self._push(self.get("eflags") & 0xFFFF)
        self._push(DOS_SEGMENT)
        self._push(BACK_FROM_CRITICAL_ERROR)
        segment, offset = self.vectors[0x24]
        fail_allowed = 0x08 if self.version >= (3, 0) else 0
        self.set("ax", (0x01 | fail_allowed) << 8)  # a write to drive A, data area
        self.set("di", code)
        self.set("cs", segment)
        self.set("ip", offset)

    def _back_from_critical_error(self):
        self.answers.append(self.get("ax") & 0xFF)
        for name in SAVED:
            self.set(name, self._pop())
        self.set("ip", self._pop())
        self.set("cs", self._pop())
        self.set("eflags", self._pop())
        if self.answers[-1] == 3:  # Fail: the call fails with DOS 3.3's code for it
            return self.done(0x53, failed=True)
        raise AssertionError(f"the INT 24h handler answered {self.answers[-1]}, not Fail")

    # Ctrl-Break at an INT 21h call, as DOS passes it on: INT 23h with the caller's registers and
    # stack. Where the handler returns with IRET, DOS goes on with the call; where DOS's own
    # handler is in place, it ends the program.
    def _ctrl_break(self):
        segment, offset = self.vectors.get(0x23, (0, 0))
        if (segment, offset) == (0, 0):
            self.exit_code = CTRL_BREAK
            return self.cpu.emu_stop()
        self._interrupted = (self.get("cs"), self.get("ip"), self.get("sp"))
        self._push(self.get("eflags") & 0xFFFF)
        self._push(DOS_SEGMENT)
        self._push(BACK_FROM_CTRL_BREAK)
        self.set("cs", segment)
        self.set("ip", offset)

    def _back_from_ctrl_break(self):
        cs, ip, sp = self._interrupted
        if self.get("sp") != sp:
            raise AssertionError("the INT 23h handler did not return with IRET")
        self.set("cs", cs)
        self.set("ip", ip)
        self._call(self.get("ax") >> 8, self.get("ax") & 0xFF)

    # DOS.
    def name(self, register="dx", segment="ds"):
        data = bytes(self.cpu.mem_read(self.get(segment) * 16 + self.get(register), 128))
        return data[:data.index(0)].decode().upper().lstrip("\\")

    def _fault(self, call, *names):
        keys = [self.calls]  # a fault for the call of this number, whatever it is
        others = [TEMPORARY for name in names if name != "QUOTES.BBS"]
        keys += [(call, name) for name in (*names, *others, None)]
        key = next((key for key in keys if key in self.faults), None)
        if key is None:
            return None
        if not isinstance(self.faults[key], list):
            return self.faults.pop(key)
        fault = self.faults[key].pop(0)
        if not self.faults[key]:
            del self.faults[key]
        return fault

    def _open(self, name):
        handle = max([4, *self.handles]) + 1
        self.handles[handle] = [name, 0]
        return handle

    def _call(self, ah, al):
        bx, cx, dx = self.get("bx"), self.get("cx"), self.get("dx")
        memory = self.get("ds") * 16
        call = CALLS.get(ah)
        names = ()
        if ah in (0x3C, 0x3D, 0x41, 0x43, 0x4E, 0x56, 0x5B):
            names = (self.name(),)
        elif ah == 0x4F:
            names = self.finding[:1]
        elif ah in (0x3E, 0x3F, 0x40, 0x68) and bx in self.handles:
            names = (self.handles[bx][0],)
        if call:
            self.log.append((self.calls, call, names))
        fault = self._fault(call, *names) if call else None
        if fault == CTRL_BREAK:
            return self._ctrl_break()
        if fault and fault[0] == OTHER_RUN:
            for name, data in fault[1].items():
                if data is None:
                    self.files.pop(name)
                else:
                    self.files[name] = data
                    self.stamps[name] = STAMP_OF_THE_RUN
            fault = None
        if fault and fault[0] == "error":
            return self.done(fault[1], failed=True)
        if fault and fault[0] == "critical":
            return self._critical_error(fault[1])
        if ah == 0x30:
            return self.done(self.version[1] << 8 | self.version[0])
        if ah == 0x2A:
            year, month, day = self.date
            return self.done(cx=year, dx=month << 8 | day)
        if ah == 0x2C:
            hour, minute, second = self.time
            return self.done(cx=hour << 8 | minute, dx=second << 8)
        if ah == 0x25:
            self.vectors[al] = (self.get("ds"), dx)
            return self.done()
        if ah == 0x35:
            return self.done(bx=0, es=0)
        if ah == 0x0B:
            return self.done(0)
        if ah == 0x36:
            return self.done(1, bx=self.free_clusters, cx=512, dx=2847)
        if ah == 0x44:  # the console's input and output, else a file
            return self.done(dx=0x83 if self.console and bx in (0, 1) else 0)
        if ah == 0x43:
            if names[0] == "." and not self.in_root:
                return self.done(cx=0x10)
            if names[0] not in self.files:  # the root directory has no entry of its own
                return self.done(2, failed=True)
            return self.done(cx=self.attributes.get(names[0], 0))
        if ah in (0x3C, 0x5B):
            if ah == 0x5B and names[0] in self.files:
                return self.done(0x50, failed=True)
            self.files[names[0]] = b""
            self.stamps[names[0]] = STAMP_OF_THE_RUN
            self.created.append(names[0])
            return self.done(self._open(names[0]))
        if ah == 0x3D:
            if names[0] not in self.files:
                return self.done(2, failed=True)
            return self.done(self._open(names[0]))
        if ah == 0x3F:
            name, position = self.handles[bx]
            data = self.files[name][position:position + cx]
            self.cpu.mem_write(memory + dx, data)
            self.handles[bx][1] += len(data)
            return self.done(len(data))
        if ah == 0x40:
            data = bytes(self.cpu.mem_read(memory + dx, cx))
            if fault:  # short
                data = data[:-1]
            if bx == 1:
                self.output += data
            elif bx == 2:
                self.errors += data
            elif bx in self.handles:
                name, position = self.handles[bx]
                self.files[name] = self.files[name][:position] + data
                self.handles[bx][1] += len(data)
            return self.done(len(data))
        if ah == 0x3E:
            self.handles.pop(bx, None)
            return self.done(0)
        if ah == 0x68:
            return self.done(0)
        if ah == 0x0D:  # disk reset: the files here are always written
            return self.done()
        if ah == 0x41:
            if names[0] not in self.files:
                return self.done(2, failed=True)
            del self.files[names[0]]
            return self.done(0)
        if ah == 0x56:
            old, new = names[0], self.name("di", "es")
            if old not in self.files:
                return self.done(2, failed=True)
            if new in self.files:
                return self.done(5, failed=True)
            self.files[new] = self.files.pop(old)
            self.stamps[new] = self.stamps.pop(old)
            return self.done(0)
        if ah == 0x1A:
            self.dta = dx
            return self.done()
        if ah == 0x4E:  # of the files CX lets through (none hidden, system or read-only here)
            pattern = names[0]
            self.finding = [name for name in self.files if matches(pattern, name) and
                            not self.attributes.get(name, 0) & ~cx & 0x16]
            return self._found()
        if ah == 0x4F:
            self.finding = self.finding[1:]
            return self._found()
        if ah == 0x4C:
            self.exit_code = al
            return self.cpu.emu_stop()
        raise NotImplementedError(f"INT 21h {ah:02X}h")

    def _found(self):
        if not self.finding:
            return self.done(0x12, failed=True)  # no more files
        name = self.finding[0]
        date, time = self.stamps[name]
        entry = (bytes([self.attributes.get(name, 0)]) + time.to_bytes(2, "little") +
                 date.to_bytes(2, "little") + len(self.files[name]).to_bytes(4, "little") +
                 name.encode().ljust(13, b"\0"))
        self.cpu.mem_write(self.get("ds") * 16 + self.dta + 21, entry)
        return self.done(0)


def matches(pattern, name):
    """Whether NAME matches a DOS pattern: ? is any character or none at the end, * the rest."""
    def fields(text):
        stem, _, extension = text.partition(".")
        return stem.ljust(8)[:8], extension.ljust(3)[:3]

    def expand(field, width):
        return field.split("*")[0].ljust(width, "?") if "*" in field else field

    for want, have, width in zip(fields(pattern), fields(name), (8, 3)):
        want = expand(want.rstrip(), width).ljust(width)
        if any(w not in ("?", h) for w, h in zip(want, have)):
            return False
    return True
