// SPDX-License-Identifier: ISC
// Names of the run's own beside a file: the new file's, and a link's put aside.
#pragma once

#include <stdlib.h>  // rand_s, declared under _CRT_RAND_S (set by the build)
#include <windows.h>

#include <cwchar>
#include <iterator>

#include "core/replace_steps.h"
#include "wide_name.h"

namespace korvanel {

// Draws names beside `base`, ".tmp." and six random letters and digits, until `take` finds one
// free: a name that is taken is some other run's, or one left behind, and another is drawn.
template <class Take>
Outcome under_a_new_name(const WideName& base, WideName& name, Take take) {
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t length = std::wcslen(base.text);
  constexpr std::size_t suffix = 11;
  if (length + suffix + 1 > std::size(name.text)) return ERROR_FILENAME_EXCED_RANGE;
  std::wmemcpy(name.text, base.text, length);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wcscpy(name.text + length, L".tmp.");
    for (std::size_t i = length + 5; i < length + suffix; ++i) {
      unsigned random = 0;
      if (rand_s(&random) != 0) return ERROR_GEN_FAILURE;
      name.text[i] = static_cast<wchar_t>(letters[random % (sizeof letters - 1)]);
    }
    if (take(name.text)) return std::nullopt;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return GetLastError();
}

}  // namespace korvanel
