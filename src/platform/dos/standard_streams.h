// SPDX-License-Identifier: ISC
// Writing to standard output and standard error, which both programs do: the one write to a
// handle, whole.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos_calls.h"

namespace korvanel::dos {

inline constexpr std::uint16_t StandardInput = 0, StandardOutput = 1, StandardError = 2;

// All of `text`, a part at a time where DOS takes less. False where the handle is closed, full
// or gone: there is nowhere else to say it.
inline bool write_all(std::uint16_t handle, std::string_view text) {
  while (!text.empty()) {
    Registers r{.ax = 0x4000,
                .bx = handle,
                .cx = static_cast<std::uint16_t>(text.size()),
                .dx = offset_of(text.data())};
    if (int21(r) || r.ax == 0 || r.ax > text.size()) return false;
    text.remove_prefix(r.ax);
  }
  return true;
}

}  // namespace korvanel::dos
