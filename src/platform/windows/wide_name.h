// SPDX-License-Identifier: ISC
// Paths as Windows takes them: UTF-16, of any length it knows.
#pragma once

#include <windows.h>

#include <iterator>

#include "core/replace_steps.h"

namespace korvanel {

// A path as the system takes it, with room for the longest one Windows knows. Too large for the
// stack: the layer keeps its own.
struct WideName {
  wchar_t text[32768];
};

// A name in UTF-8 (the program's are ASCII; the tool's arguments are as the system gave them),
// as UTF-16; the error where it is no UTF-8 or too long.
inline Outcome to_wide(const char* utf8, WideName& name) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, name.text,
                          static_cast<int>(std::size(name.text))) > 0) {
    return std::nullopt;
  }
  return GetLastError();
}

}  // namespace korvanel
