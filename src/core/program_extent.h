// SPDX-License-Identifier: ISC
// Whether a program's image is whole, by its own headers, with no I/O: a copy cut short can still
// hold its sign-off record, and branded, would crash when run.
#pragma once

#include <span>

namespace korvanel {

// False where the image is an ELF or PE program whose headers place a part of it past the
// image's end (its headers, a segment, a section or a table). A .COM has no header: its build
// puts the sign-off record last, so a copy cut short has none to find. Bytes after the last
// part (a padded copy) are no harm.
#ifdef KORVANEL_SYSTEM_DOS
// KVBRAND's room holds 16 KB, and every ELF and PE build of korvanel is larger: one that fits is
// a copy cut short. Their first two bytes tell them; reckoning their headers would cost KVBRAND
// bytes it does not have, and so would a call.
inline bool is_whole_program(std::span<const char> image) {
  if (image.size() < 2) return true;
  const unsigned first = static_cast<unsigned char>(image[0]) | static_cast<unsigned char>(image[1])
                                                                    << 8;
  return first != ('M' | 'Z' << 8) && first != (0x7F | 'E' << 8);
}
#else
bool is_whole_program(std::span<const char> image);
#endif

}  // namespace korvanel
