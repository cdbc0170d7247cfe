// SPDX-License-Identifier: ISC
// The replace's steps on Windows.
#include "replace_steps.h"

#include <stdlib.h>  // rand_s, declared under _CRT_RAND_S (set by the build)

#include <cwchar>

#include "link_aside.h"

namespace korvanel {

namespace {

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

// The move that other programs' open handles do not stop (Windows 10 1607 and later): the
// name is replaced while they read on. FileRenameInfoEx's value, which mingw-w64 declares
// only for a version number that no build defines.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
struct RenameInfo {  // FILE_RENAME_INFO, with its Flags and room for any name
  DWORD flags;
  HANDLE root;
  DWORD name_bytes;
  wchar_t name[std::size(WideName{}.text)];
};
RenameInfo rename_info;

// The rename to `to` with `flags`, and the size of what the call is given of it.
DWORD rename_info_to(const wchar_t* to, DWORD flags) {
  rename_info.flags = flags;
  rename_info.root = nullptr;
  rename_info.name_bytes = static_cast<DWORD>(std::wcslen(to) * sizeof(wchar_t));
  std::wcscpy(rename_info.name, to);
  return static_cast<DWORD>(offsetof(RenameInfo, name) + rename_info.name_bytes + sizeof(wchar_t));
}

bool move_replacing_while_open(HANDLE file, const wchar_t* to) {
  const DWORD size =
      rename_info_to(to, FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS);
  // Flushed under its new name, so that the move reaches the disk before the run reports.
  return SetFileInformationByHandle(file, RenameInfoEx, &rename_info, size) &&
         FlushFileBuffers(file);
}

// Whether the system removes the file when its last handle closes, however the run ends: a kill
// included, which no handler sees.
bool remove_on_close(HANDLE file, bool removed) {
  FILE_DISPOSITION_INFO disposition{removed};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// A Ctrl-C or Ctrl-Break while the temporary file exists ends the run only once it is gone.
volatile LONG interrupted = 0;

BOOL WINAPI note_interruption(DWORD) {
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}

// Outside the replace a Ctrl-C or Ctrl-Break ends the run with the status that says so, as
// Windows' own last handler does; Wine's ends it with 0, which reads as a replaced bulletin.
BOOL WINAPI end_as_interrupted(DWORD) { ExitProcess(STATUS_CONTROL_C_EXIT); }

}  // namespace

WindowsReplaceSteps::WindowsReplaceSteps() { SetConsoleCtrlHandler(end_as_interrupted, TRUE); }

// To another name in the same directory, never over one that is taken.
bool DirectoryLink::rename_to(const wchar_t* to) {
  const DWORD size = rename_info_to(to, 0);
  return SetFileInformationByHandle(handle_.get(), FileRenameInfo, &rename_info, size);
}

bool DirectoryLink::remove_itself() {
  FILE_DISPOSITION_INFO gone{TRUE};
  return SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &gone, sizeof gone);
}

// A move cannot replace a link to a directory: it goes aside for the move (link_aside.h).
class WindowsReplaceSteps::LinkMove {
 public:
  LinkMove(WindowsReplaceSteps& platform, const WideName& name)
      : platform_(platform), name_(name), link_(name.text, DELETE | FILE_READ_ATTRIBUTES) {}

  Outcome put_link_aside() {
    if (const auto cause = link_.opened()) return cause;
    return under_a_new_name(name_, platform_.aside_,
                            [this](const wchar_t* untaken) { return link_.rename_to(untaken); });
  }
  Outcome move_temporary_in() { return platform_.move_temporary_to(name_.text); }
  void put_link_back() { link_.rename_to(name_.text); }
  void remove_link() { link_.remove_itself(); }

 private:
  WindowsReplaceSteps& platform_;
  const WideName& name_;
  DirectoryLink link_;
};

void WindowsReplaceSteps::hold_interruptions() { SetConsoleCtrlHandler(note_interruption, TRUE); }

// Beside the target, made exclusively, and marked for removal with its handle at once: only
// the move, through the same handle, keeps it. Others may only move or remove it.
Outcome WindowsReplaceSteps::create_temporary(const char* name) {
  if (const auto cause = to_wide(name, target_)) return cause;
  if (const auto cause = under_a_new_name(target_, temporary_, [this](const wchar_t* temporary) {
        file_ = FileHandle(CreateFileW(temporary, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        return static_cast<bool>(file_);
      })) {
    return cause;
  }
  if (remove_on_close(file_.get(), true)) return std::nullopt;
  const DWORD error = GetLastError();
  file_.close();
  DeleteFileW(temporary_.text);
  return error;
}

Outcome WindowsReplaceSteps::write_temporary(std::string_view bytes) {
  DWORD written = 0;
  if (!WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return GetLastError();
  }
  if (written != bytes.size()) return ShortWrite;
  return std::nullopt;
}

Outcome WindowsReplaceSteps::flush_temporary() {
  return FlushFileBuffers(file_.get()) ? Outcome{} : Outcome{GetLastError()};
}

// The handle stays open until the move, which is made through it: closed earlier, the file
// would go with it.
Outcome WindowsReplaceSteps::close_temporary() { return std::nullopt; }

Outcome WindowsReplaceSteps::move_temporary_over(const char* name) {
  if (const auto cause = to_wide(name, target_)) return cause;
  Outcome moved;
  if (link_to_directory_) {
    LinkMove steps(*this, target_);
    moved = move_over_link(steps);
  } else {
    moved = move_temporary_to(target_.text);
  }
  return moved;
}

void WindowsReplaceSteps::remove_temporary() {
  const bool removed = remove_on_close(file_.get(), true);
  file_.close();
  if (!removed) DeleteFileW(temporary_.text);
}

// A Ctrl-C held through a replace that was done ends the run now, as it would have; one held
// through a replace that failed is dropped, and the run ends as it went: its report and 1.
void WindowsReplaceSteps::release_interruptions(bool replaced) {
  SetConsoleCtrlHandler(note_interruption, FALSE);
  if (interrupted && replaced) ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The steps Windows needs none of. The move is written through, so there is no directory to
// open, flush or release; a new file takes the permissions its directory gives, as the old
// bulletin did; and a written and flushed file reads back as written.
Outcome WindowsReplaceSteps::prepare_directory(const char*, std::size_t) { return std::nullopt; }
Outcome WindowsReplaceSteps::keep_permissions() { return std::nullopt; }
Outcome WindowsReplaceSteps::verify_temporary(std::string_view) { return std::nullopt; }
Outcome WindowsReplaceSteps::flush_directory() { return std::nullopt; }
void WindowsReplaceSteps::release_directory() {}

// Tried again while other programs hold the bulletin, as long as the run's patience lasts.
Outcome WindowsReplaceSteps::move_temporary_to(const wchar_t* target) {
  // Kept from here on, as the target; remove_temporary marks it again should the move fail.
  if (!remove_on_close(file_.get(), false)) return GetLastError();
  for (;;) {
    // Write-through: the move itself is on disk when the call returns. The handle's close
    // says nothing more: the file is in place.
    if (move_replacing_while_open(file_.get(), target) ||
        MoveFileExW(temporary_.text, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      file_.close();
      return std::nullopt;
    }
    const DWORD error = GetLastError();
    if (!patience_.wait_after(error)) return error;
  }
}

Patience patience_;

}  // namespace korvanel
