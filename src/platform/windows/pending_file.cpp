// SPDX-License-Identifier: ISC
#include "pending_file.h"

#include "by_handle.h"
#include "new_name.h"

namespace korvanel {

// Others may only move or remove it.
Outcome WindowsPendingFile::create_beside(const char* target) {
  if (const auto cause = to_wide(target, target_)) return cause;
  if (const auto cause = under_a_new_name(target_, name_, [this](const wchar_t* name) {
        file_ = FileHandle(CreateFileW(name, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file_);
      })) {
    return cause;
  }
  if (remove_on_close(file_.get(), true)) {
    state_ = State::Open;
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  file_.close();
  DeleteFileW(name_.text);
  return error;
}

Outcome WindowsPendingFile::write(std::string_view bytes) {
  DWORD written = 0;
  if (!WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return GetLastError();
  }
  if (written != bytes.size()) return ShortWrite;
  return std::nullopt;
}

Outcome WindowsPendingFile::flush() {
  return FlushFileBuffers(file_.get()) ? Outcome{} : Outcome{GetLastError()};
}

Outcome WindowsPendingFile::commit_to(const wchar_t* target, Patience& patience) {
  // Kept from here on, as the target; discard marks it again should the move fail.
  if (!remove_on_close(file_.get(), false)) return GetLastError();
  for (;;) {
    // Write-through, and flushed under its new name: the move itself is on disk when the call
    // returns. The handle's close says nothing more: the file is in place.
    if ((rename_by_handle(file_.get(), RenameInfoEx, target,
                          FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS) &&
         FlushFileBuffers(file_.get())) ||
        MoveFileExW(name_.text, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      state_ = State::Committed;
      file_.close();
      return std::nullopt;
    }
    const DWORD error = GetLastError();
    if (!patience.wait_after(error)) return error;
  }
}

void WindowsPendingFile::discard() {
  if (state_ != State::Open) return;
  const bool removed = remove_on_close(file_.get(), true);
  file_.close();
  if (!removed) DeleteFileW(name_.text);
  state_ = State::None;
}

}  // namespace korvanel
