// SPDX-License-Identifier: ISC
// The replace's steps on Windows, which korvanel's platform and korvanel-brand's each hold.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>

#include "core/replace_steps.h"
#include "errors.h"
#include "file_handle.h"
#include "wide_name.h"

namespace korvanel {

// A board shows its display file for a moment only: the check's open or the move that meets it
// open is tried again, for a little over five seconds in all in a run, the check and the move
// drawing on the one allowance.
class Patience {
 public:
  // Waits before another try, if `error` is worth one and the allowance is not spent.
  bool wait_after(DWORD error) {
    const bool worth = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                       error == ERROR_LOCK_VIOLATION;
    if (!worth || next_ == std::size(delays_)) return false;
    Sleep(delays_[next_++]);
    return true;
  }

 private:
  static constexpr DWORD delays_[] = {50, 100, 200, 400, 800, 1000, 1000, 1000, 1000};
  std::size_t next_ = 0;
};

// The bulletin's name when it is a link to a directory, opened as the link itself, so that a
// rename or a removal through it is the link's, never that of what it points to.
class DirectoryLink {
 public:
  DirectoryLink(const wchar_t* name, DWORD access)
      : handle_(CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)),
        error_(GetLastError()) {}

  // Nothing when the handle is the link itself. A system that opens what the link points to,
  // whatever it is asked (Wine does), would rename or remove that: such a link is refused.
  Outcome opened() const {
    if (!handle_) return error_;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle_.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      return GetLastError();
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return NotPlainFile;
    return std::nullopt;
  }

  // To another name in the same directory, never over one that is taken.
  bool rename_to(const wchar_t* to);
  bool remove_itself();

 private:
  FileHandle handle_;
  DWORD error_;
};

class WindowsReplaceSteps final : public ReplaceSteps {
 public:
  // Made with each program's platform: from then on a Ctrl-C or Ctrl-Break outside the replace
  // ends the run with the status that says so.
  WindowsReplaceSteps();

  // The inspection's notes: the allowance the bulletin's check draws on with the move, and
  // whether the bulletin is a link to a directory, which the move puts aside first.
  Patience& patience() { return patience_; }
  void note_link_to_directory(bool link) { link_to_directory_ = link; }

  Outcome prepare_directory(const char* name, std::size_t size) override;
  void hold_interruptions() override;
  Outcome create_temporary(const char* name) override;
  Outcome write_temporary(std::string_view bytes) override;
  Outcome keep_permissions() override;
  Outcome flush_temporary() override;
  Outcome close_temporary() override;
  Outcome verify_temporary(std::string_view bytes) override;
  Outcome move_temporary_over(const char* name) override;
  void remove_temporary() override;
  void release_interruptions(bool replaced) override;
  Outcome flush_directory() override;
  void release_directory() override;

 private:
  class LinkMove;

  Outcome move_temporary_to(const wchar_t* target);

  Patience patience_;
  bool link_to_directory_ = false;
  FileHandle file_;
  WideName target_;  // the name the current step was given
  WideName temporary_;
  WideName aside_;  // a link to a directory's, for its move
};

}  // namespace korvanel
