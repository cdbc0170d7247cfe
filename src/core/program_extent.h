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
bool is_whole_program(std::span<const char> image);

}  // namespace korvanel
