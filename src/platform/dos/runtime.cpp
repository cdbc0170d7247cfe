// SPDX-License-Identifier: ISC
// The little of a C and C++ runtime that the program needs on DOS, where it has none: the memory
// and string functions the compiler and the core call. Nothing allocates.
#include <cstddef>

#include "command_tail.h"

extern "C" {

// String instructions: a loop in C could be compiled back into a call of the function itself.
void* memcpy(void* to, const void* from, std::size_t count) {
  void* start = to;
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return start;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from) return memcpy(to, from, count);
  void* start = to;
  auto* last_to = static_cast<char*>(to) + count - 1;
  auto* last_from = static_cast<const char*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld"
               : "+D"(last_to), "+S"(last_from), "+c"(count)
               :
               : "memory");
  return start;
}

void* memset(void* to, int value, std::size_t count) {
  void* start = to;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return start;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int value, std::size_t count) {
  const auto* byte = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    if (byte[i] == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(byte + i);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// 64-bit remainder, which 32-bit code leaves to a helper: the calendar reckons years as long long.
long long __moddi3(long long dividend, long long divisor) {
  const bool negative = dividend < 0;
  unsigned long long rest = negative ? 0ULL - static_cast<unsigned long long>(dividend)
                                     : static_cast<unsigned long long>(dividend);
  const unsigned long long by = divisor < 0 ? 0ULL - static_cast<unsigned long long>(divisor)
                                            : static_cast<unsigned long long>(divisor);
  if (by == 0) return 0;
  unsigned long long shifted = by;
  int shift = 0;
  while (shifted <= rest && !(shifted >> 63)) shifted <<= 1, ++shift;
  for (; shift >= 0; --shift, shifted >>= 1) {
    if (rest >= shifted) rest -= shifted;
  }
  return negative ? -static_cast<long long>(rest) : static_cast<long long>(rest);
}

// main's arguments, which each program's korvanel_dos_arguments splits (command_tail.h): not
// cleared, since they are written before they are read.
[[gnu::section(".noinit")]] char* korvanel_dos_argv[66];
[[gnu::section(".noinit")]] char korvanel_dos_words[1 + korvanel::dos::TailLength + 1];

}  // extern "C"
