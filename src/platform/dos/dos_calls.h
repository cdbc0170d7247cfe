// SPDX-License-Identifier: ISC
// Calling DOS and the BIOS from the program's one segment, and what the start-up code shares.
#pragma once

#include <cstdint>

namespace korvanel::dos {

// The registers a call takes and gives. Pointers are offsets in the program's segment, which DS
// and ES always hold.
struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// INT 21h. True when the call failed (the carry is set); AX then holds its error code.
inline bool int21(Registers& r) {
  bool carry;
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                 "+D"(r.di)
               :
               : "memory");
  return carry;
}

inline std::uint16_t offset_of(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The BIOS's count of timer ticks since midnight, about 18.2 a second, read where the BIOS keeps
// it (0040:006Ch): asking INT 1Ah would clear the midnight flag that DOS's date depends on.
inline std::uint32_t bios_ticks() {
  std::uint32_t ticks;
  asm volatile("pushw %%fs\n\tmov %1, %%fs\n\tmov %%fs:0x6c, %0\n\tpopw %%fs"
               : "=r"(ticks)
               : "r"(static_cast<std::uint16_t>(0x40)));
  return ticks;
}

// Until the next interrupt: the timer's, at the latest.
inline void idle() { asm volatile("sti\n\thlt"); }

}  // namespace korvanel::dos

// In start.S: the INT 23h and INT 24h handlers and what they note.
extern "C" {
void korvanel_dos_on_interruption();
void korvanel_dos_on_critical_error();
extern volatile std::uint8_t korvanel_dos_interrupted;
extern volatile std::uint8_t korvanel_dos_fail_allowed;    // DOS 3.0 and later know Fail
extern volatile std::uint16_t korvanel_dos_critical_code;  // 100h + the code, once one is met
}
