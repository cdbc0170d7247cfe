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

// INT 21h. True when the call failed (the carry is set); AX then holds its error code. One copy
// for every call: a call then costs only the filling of its registers, where each copy folded in
// would load and store all six.
[[gnu::noinline]] inline bool int21(Registers& r) {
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

// The real-time clock's seconds (CMOS register 0), as it counts them: DOSBox reads the host's
// clock for them at every read.
inline std::uint8_t cmos_seconds() {
  std::uint8_t seconds;
  asm volatile("outb %%al, $0x70\n\tinb $0x71, %%al" : "=a"(seconds) : "a"(0));
  return seconds;
}

// A checksum of the program's environment (its segment at 2Ch of the PSP, which the program's
// segment begins with), up to the empty string that ends it.
inline std::uint32_t environment_sum() {
  std::uint32_t sum = 0;
  asm volatile(
      "pushw %%fs\n\tmovw 0x2c, %%fs\n\txor %%esi, %%esi\n"
      "1:\n\tmovzbl %%fs:(%%esi), %%edx\n\timul $31, %0, %0\n\taddl %%edx, %0\n\t"
      "cmpw $0, %%fs:(%%esi)\n\tje 2f\n\tinc %%si\n\tjnz 1b\n"
      "2:\n\tpopw %%fs"
      : "+r"(sum)
      :
      : "esi", "edx", "memory", "cc");
  return sum;
}

// Until the next interrupt: the timer's, at the latest.
inline void idle() { asm volatile("sti\n\thlt"); }

// An interrupt vector, as INT 21h 35h gives it and 25h sets it.
struct Vector {
  std::uint16_t segment, offset;
};

inline Vector get_vector(std::uint8_t number) {
  std::uint16_t segment, offset = 0;
  // ES comes back as the vector's segment; the compiled code needs it equal to DS again.
  asm volatile("int $0x21\n\tmov %%es, %1\n\tpushw %%ds\n\tpopw %%es"
               : "+b"(offset), "=r"(segment)
               : "a"(static_cast<std::uint16_t>(0x3500 | number))
               : "memory");
  return {segment, offset};
}

inline void set_vector(std::uint8_t number, Vector vector) {
  asm volatile("pushw %%ds\n\tmov %1, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "a"(static_cast<std::uint16_t>(0x2500 | number)), "r"(vector.segment),
                 "d"(vector.offset)
               : "memory");
}

inline Vector own_handler(void (*handler)()) {
  std::uint16_t segment;
  asm("mov %%cs, %0" : "=r"(segment));
  return {segment, offset_of(reinterpret_cast<const void*>(handler))};
}

}  // namespace korvanel::dos

// In start.S: the INT 23h and INT 24h handlers and what they note.
extern "C" {
void korvanel_dos_on_interruption();
void korvanel_dos_on_critical_error();
extern volatile std::uint8_t korvanel_dos_interrupted;
extern volatile std::uint8_t korvanel_dos_fail_allowed;    // DOS 3.0 and later know Fail
extern volatile std::uint16_t korvanel_dos_critical_code;  // 100h + the code, once one is met
}
