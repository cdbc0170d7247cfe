// SPDX-License-Identifier: ISC
// What is done to a file through a handle on it, not through its name: a rename, and its removal
// when the handle closes. Both the new file and a link to a directory are moved so.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <iterator>

#include "wide_name.h"

namespace korvanel {

// The move that other programs' open handles do not stop (Windows 10 1607 and later): the
// name is replaced while they read on. FileRenameInfoEx's value, which mingw-w64 declares
// only for a version number that no build defines.
inline constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// FILE_RENAME_INFO, with its Flags and room for any name; one for the layer, too large for the
// stack.
struct RenameInfo {
  DWORD flags;
  HANDLE root;
  DWORD name_bytes;
  wchar_t name[std::size(WideName{}.text)];
};
inline RenameInfo rename_info;

// `file` renamed to `to` in the same volume, by `kind` (FileRenameInfo or RenameInfoEx) with
// `flags`: without FILE_RENAME_FLAG_REPLACE_IF_EXISTS, never over a name that is taken.
inline bool rename_by_handle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, const wchar_t* to,
                             DWORD flags) {
  rename_info.flags = flags;
  rename_info.root = nullptr;
  rename_info.name_bytes = static_cast<DWORD>(std::wcslen(to) * sizeof(wchar_t));
  std::wcscpy(rename_info.name, to);
  const auto size =
      static_cast<DWORD>(offsetof(RenameInfo, name) + rename_info.name_bytes + sizeof(wchar_t));
  return SetFileInformationByHandle(file, kind, &rename_info, size);
}

// Whether the system removes the file when its last handle closes, however the run ends: a kill
// included, which no handler sees.
inline bool remove_on_close(HANDLE file, bool removed) {
  FILE_DISPOSITION_INFO disposition{removed};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace korvanel
