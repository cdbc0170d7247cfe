// SPDX-License-Identifier: ISC
// The replace's steps on Windows, which korvanel's platform and korvanel-brand's each hold: the
// inspection's notes and the console's interruptions here, the new file in its pending file.
#pragma once

#include <windows.h>

#include <cstddef>

#include "core/replace_steps.h"
#include "errors.h"
#include "file_handle.h"
#include "patience.h"
#include "pending_file.h"
#include "wide_name.h"

namespace korvanel {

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

  // The move is written through, so there is no folder to open, flush or release.
  Outcome prepare_directory(const char*, std::size_t) override { return std::nullopt; }
  Outcome flush_directory() override { return std::nullopt; }
  void release_directory() override {}
  // A Ctrl-C or Ctrl-Break is held while the new file is the run's.
  void hold_interruptions() override;
  void release_interruptions(bool replaced) override;
  // The new file, which the pending file holds.
  Outcome create_temporary(const char* name) override { return pending_.create_beside(name); }
  Outcome write_temporary(std::string_view bytes) override { return pending_.write(bytes); }
  // A new file takes the permissions its folder gives, as the old bulletin did.
  Outcome keep_permissions() override { return std::nullopt; }
  Outcome flush_temporary() override { return pending_.flush(); }
  // Kept open for the move, which is made through its handle (pending_file.h).
  Outcome close_temporary() override { return std::nullopt; }
  // A written and flushed file reads back as written.
  Outcome verify_temporary(std::string_view) override { return std::nullopt; }
  Outcome move_temporary_over(const char* name) override;
  void remove_temporary() override { pending_.discard(); }

 private:
  class LinkMove;

  // The inspection's notes.
  Patience patience_;
  bool link_to_directory_ = false;
  // The new file, and the name a link to a directory takes while it is aside.
  WindowsPendingFile pending_;
  WideName aside_;
};

}  // namespace korvanel
