// SPDX-License-Identifier: ISC
// A Win32 file handle that owns itself: closed when it goes, or by close(), which says how that
// went. Moved, never copied, so that no handle is closed twice.
#pragma once

#include <windows.h>

#include <utility>

#include "core/replace_steps.h"

namespace korvanel {

class FileHandle {
 public:
  FileHandle() = default;
  // INVALID_HANDLE_VALUE, as a failed CreateFileW returns, owns nothing.
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~FileHandle() { close(); }

  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

  // Nothing to say when none is open. The handle is released however the close goes.
  Outcome close() {
    if (handle_ == INVALID_HANDLE_VALUE) return std::nullopt;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) ? Outcome{}
                                                                     : Outcome{GetLastError()};
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace korvanel
