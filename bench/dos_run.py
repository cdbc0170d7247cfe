#!/usr/bin/python3
"""What one run of KORVANEL.COM costs: the instructions it executes and the DOS calls it makes,
counted on an emulated 386 (Debian's python3-unicorn) under a DOS of a few lines kept here, whose
own work is not counted. Repeatable, unlike a timing. Usage: bench/dos_run.py [KORVANEL.COM]"""

import os
import sys

from unicorn import UC_ARCH_X86, UC_HOOK_CODE, UC_HOOK_INTR, UC_MODE_16, Uc
from unicorn import x86_const as r

SEGMENT = 0x1000
BASE = SEGMENT * 16
CARRY = 1


class Dos:
    """Files in a dictionary, one drive with room, no console, DOS 5.0."""

    def __init__(self, cpu, files, attributes):
        self.cpu, self.files, self.handles, self.calls = cpu, dict(files), {}, 0
        self.attributes = attributes
        self.exit_code = None
        self.unique = 0

    def text(self, register, segment=r.UC_X86_REG_DS):
        address = self.cpu.reg_read(segment) * 16 + self.cpu.reg_read(register)
        data = bytes(self.cpu.mem_read(address, 128))
        return data[:data.index(0)].decode().upper().lstrip("\\")

    def done(self, ax=None, failed=False, **registers):
        if ax is not None:
            self.cpu.reg_write(r.UC_X86_REG_AX, ax)
        for name, value in registers.items():
            self.cpu.reg_write(getattr(r, f"UC_X86_REG_{name.upper()}"), value)
        flags = self.cpu.reg_read(r.UC_X86_REG_EFLAGS)
        self.cpu.reg_write(r.UC_X86_REG_EFLAGS, flags | CARRY if failed else flags & ~CARRY)

    def open(self, name):
        handle = max([4, *self.handles]) + 1
        self.handles[handle] = [name, 0]
        return handle

    def call(self, ah, al):
        cpu = self.cpu
        bx, cx, dx = (cpu.reg_read(x) for x in (r.UC_X86_REG_BX, r.UC_X86_REG_CX,
                                               r.UC_X86_REG_DX))
        ds = cpu.reg_read(r.UC_X86_REG_DS) * 16
        if ah == 0x30:
            return self.done(0x0005)
        if ah == 0x2A:
            return self.done(cx=2026, dx=12 << 8 | 20)
        if ah in (0x25, 0x0B):
            return self.done(0)
        if ah == 0x35:
            return self.done(bx=0, es=0)
        if ah == 0x36:
            return self.done(1, bx=1000, cx=512, dx=2847)
        if ah == 0x44:
            return self.done(dx=0)  # a file, never the console
        if ah == 0x43:
            name = self.text(r.UC_X86_REG_DX)
            if name not in self.files:
                return self.done(2, failed=True)
            return self.done(cx=self.attributes.get(name, 0))
        if ah == 0x47:
            cpu.mem_write(ds + cpu.reg_read(r.UC_X86_REG_SI), b"\0")
            return self.done(0)
        if ah in (0x3C, 0x5A):
            name = self.text(r.UC_X86_REG_DX)
            if ah == 0x5A:
                self.unique += 1
                suffix = f"K{self.unique:07d}"
                cpu.mem_write(ds + dx + len(name) + 1, suffix.encode() + b"\0")
                name += suffix
            self.files[name] = b""
            return self.done(self.open(name))
        if ah == 0x3D:
            name = self.text(r.UC_X86_REG_DX)
            return self.done(self.open(name)) if name in self.files else self.done(2, failed=True)
        if ah == 0x3F:
            name, position = self.handles[bx]
            data = self.files[name][position:position + cx]
            cpu.mem_write(ds + dx, data)
            self.handles[bx][1] += len(data)
            return self.done(len(data))
        if ah == 0x40:
            data = bytes(cpu.mem_read(ds + dx, cx))
            if bx in self.handles:
                name, position = self.handles[bx]
                self.files[name] = self.files[name][:position] + data
                self.handles[bx][1] += len(data)
            return self.done(len(data))
        if ah in (0x3E, 0x68):
            return self.done(0)
        if ah == 0x41:
            name = self.text(r.UC_X86_REG_DX)
            if name not in self.files:
                return self.done(2, failed=True)
            del self.files[name]
            return self.done(0)
        if ah == 0x56:
            old, new = self.text(r.UC_X86_REG_DX), self.text(r.UC_X86_REG_DI, r.UC_X86_REG_ES)
            if old not in self.files or new in self.files:
                return self.done(5, failed=True)
            self.files[new] = self.files.pop(old)
            return self.done(0)
        if ah == 0x4C:
            self.exit_code = al
            return cpu.emu_stop()
        raise NotImplementedError(f"INT 21h {ah:02X}h")


def run(program, files, attributes):
    cpu = Uc(UC_ARCH_X86, UC_MODE_16)
    cpu.mem_map(0, 0x100000)
    cpu.mem_write(BASE + 0x100, program)
    for segment in (r.UC_X86_REG_CS, r.UC_X86_REG_DS, r.UC_X86_REG_ES, r.UC_X86_REG_SS):
        cpu.reg_write(segment, SEGMENT)
    cpu.reg_write(r.UC_X86_REG_SP, 0xFFFE)
    dos = Dos(cpu, files, attributes)
    count = [0]

    def on_instruction(*_):
        count[0] += 1

    def on_interrupt(uc, number, _):
        ax = uc.reg_read(r.UC_X86_REG_AX)
        if number == 0x21:
            dos.calls += 1
            dos.call(ax >> 8, ax & 0xFF)

    cpu.hook_add(UC_HOOK_CODE, on_instruction)
    cpu.hook_add(UC_HOOK_INTR, on_interrupt)
    cpu.emu_start(BASE + 0x100, BASE + 0x10000, count=10_000_000)
    return count[0], dos


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), "..", "build", "dos", "KORVANEL.COM")
    with open(path, "rb") as f:
        program = f.read()
    print(f"{'run':<28} {'instructions':>12} {'DOS calls':>10}  ERRORLEVEL")
    old = b" \r\nold\r\n\r\n"
    for name, files, attributes in (("replacing a bulletin", {"QUOTES.BBS": old}, {}),
                                    ("creating the bulletin", {}, {}),
                                    ("refusing a read-only one", {"QUOTES.BBS": old},
                                     {"QUOTES.BBS": 0x01})):
        instructions, dos = run(program, files, attributes)
        print(f"{name:<28} {instructions:>12} {dos.calls:>10}  {dos.exit_code}")
        if dos.exit_code == 0:  # what was counted was a whole run
            assert set(dos.files) == {"QUOTES.BBS"}, dos.files
            assert dos.files["QUOTES.BBS"].count(b"\r\n") == 3, dos.files

if __name__ == "__main__":
    main()
