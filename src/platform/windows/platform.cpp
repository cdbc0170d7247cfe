// SPDX-License-Identifier: ISC
// The platform on Windows.
#include "core/platform.h"

#include <stdlib.h>  // rand_s, declared under _CRT_RAND_S (set by the build)
#include <windows.h>

#include <cwchar>
#include <iterator>

#include "errors.h"
#include "file_handle.h"
#include "link_aside.h"

namespace korvanel {

namespace {

// The program's own names are plain ASCII and short.
struct WideName {
  wchar_t text[64];
};

WideName wide(const char* ascii) {
  WideName name{};
  for (std::size_t i = 0; ascii[i] != '\0' && i + 1 < std::size(name.text); ++i) {
    name.text[i] = static_cast<wchar_t>(ascii[i]);
  }
  return name;
}

void write_all(HANDLE out, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    // Closed, full or gone: there is nowhere else to say it.
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0 || written > text.size()) {
      return;
    }
    text.remove_prefix(written);
  }
}

bool is_console(DWORD which) {
  DWORD mode;
  const HANDLE handle = GetStdHandle(which);
  // The null device is a character device too, but has no console mode.
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// Only an exclusive lock keeps the run out: a shared claim conflicts with nothing else.
bool held_under_exclusive_lock(HANDLE file) {
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    return GetLastError() == ERROR_LOCK_VIOLATION;
  }
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  return false;
}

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

// Draws names beside `base`, ".tmp." and six random letters and digits, until `take` finds one
// free: a name that is taken is some other run's, or one left behind, and another is drawn.
template <class Take>
Outcome under_a_new_name(const WideName& base, WideName& name, Take take) {
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t length = std::wcslen(base.text);
  constexpr std::size_t suffix = 11;
  if (length + suffix + 1 > std::size(name.text)) return ERROR_FILENAME_EXCED_RANGE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = base;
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
struct RenameInfo {  // FILE_RENAME_INFO, with its Flags and room for the bulletin's name
  DWORD flags;
  HANDLE root;
  DWORD name_bytes;
  wchar_t name[64];
};

bool move_replacing_while_open(const wchar_t* from, const wchar_t* to) {
  FileHandle file(CreateFileW(from, DELETE | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  RenameInfo info{};
  info.flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info.name_bytes = static_cast<DWORD>(std::wcslen(to) * sizeof(wchar_t));
  std::wcscpy(info.name, to);
  // Flushed under its new name, so that the move reaches the disk before the run reports.
  const bool moved = SetFileInformationByHandle(file.get(), RenameInfoEx, &info, sizeof info) &&
                     FlushFileBuffers(file.get());
  const DWORD error = GetLastError();
  file.close();
  SetLastError(error);
  return moved;
}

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
  bool rename(const wchar_t* to) {
    RenameInfo info{};
    info.name_bytes = static_cast<DWORD>(std::wcslen(to) * sizeof(wchar_t));
    std::wcscpy(info.name, to);
    return SetFileInformationByHandle(handle_.get(), FileRenameInfo, &info, sizeof info);
  }

  bool remove() {
    FILE_DISPOSITION_INFO gone{TRUE};
    return SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &gone, sizeof gone);
  }

 private:
  FileHandle handle_;
  DWORD error_;
};

// Keys that alone are no answer to "Hit any key".
bool is_modifier(WORD key) {
  constexpr WORD modifiers[] = {VK_SHIFT, VK_CONTROL, VK_MENU,    VK_LWIN,
                                VK_RWIN,  VK_CAPITAL, VK_NUMLOCK, VK_SCROLL};
  for (const WORD modifier : modifiers) {
    if (key == modifier) return true;
  }
  return false;
}

// Pauses for a moment, discarding what is typed meanwhile, then whatever is already typed: a key
// on its way when the report appeared is not an answer to it. Reading, not only flushing, also
// empties a console host that takes keys from its terminal only when asked (Wine's on a Unix
// terminal).
void pause_discarding_keys(HANDLE input) {
  const ULONGLONG end = GetTickCount64() + 500;
  for (ULONGLONG now; (now = GetTickCount64()) < end;) {
    const DWORD left = static_cast<DWORD>(end - now);
    INPUT_RECORD record;
    DWORD count;
    const DWORD waited = WaitForSingleObject(input, left);
    if (waited == WAIT_TIMEOUT) break;
    if (waited != WAIT_OBJECT_0 || !ReadConsoleInputW(input, &record, 1, &count)) {
      Sleep(left);  // no input to take: the pause is still owed
      break;
    }
  }
  FlushConsoleInputBuffer(input);
}

HANDLE console_input;
DWORD saved_mode;

BOOL WINAPI restore_console_mode(DWORD) {
  SetConsoleMode(console_input, saved_mode);
  return FALSE;  // and let the run end as it would have
}

// A Ctrl-C or Ctrl-Break while the temporary file exists ends the run only once it is gone.
volatile LONG interrupted = 0;

BOOL WINAPI note_interruption(DWORD) {
  InterlockedExchange(&interrupted, 1);
  return TRUE;
}

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform() : Platform(windows_error_rows()) {}

  CivilDate local_date() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
  }

  std::optional<Fault> inspect_bulletin(const char* name) override {
    const WideName path = wide(name);
    const DWORD attributes = GetFileAttributesW(path.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Nothing there yet: the replace creates it.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
      return Fault{FileOp::InspectBulletin, GetLastError()};
    }
    // A symbolic link is replaced as a name, even one to a directory; what it points to is
    // never opened.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      link_to_directory_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!link_to_directory_) return std::nullopt;
      if (const auto cause = DirectoryLink(path.text, FILE_READ_ATTRIBUTES).opened()) {
        return Fault{FileOp::InspectBulletin, *cause};
      }
      return std::nullopt;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fault{FileOp::InspectBulletin, NotPlainFile};
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return Fault{FileOp::InspectBulletin, ERROR_ACCESS_DENIED};
    }
    // Not the board's to replace: such a file is left exactly as it is.
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
      return Fault{FileOp::InspectBulletin, HiddenOrSystemFile};
    }

    // Opened for reading only, and sharing everything, so that only a program that shares
    // nothing keeps the run out, and a watcher sees no write.
    FileHandle file;
    while (!(file = FileHandle(CreateFileW(
                 path.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)))) {
      const DWORD error = GetLastError();
      if (!patience_.wait_after(error)) return Fault{FileOp::OpenBulletin, error};
    }
    const bool locked = held_under_exclusive_lock(file.get());
    const Outcome closed = file.close();
    if (locked) return Fault{FileOp::CheckLocks, ForeignLock};
    if (closed) return Fault{FileOp::CloseBulletin, *closed};
    return std::nullopt;
  }

  void hold_interruptions() override { SetConsoleCtrlHandler(note_interruption, TRUE); }

  Outcome create_temporary(const char* name) override {
    // Beside the bulletin, made exclusively.
    return under_a_new_name(wide(name), temporary_, [this](const wchar_t* temporary) {
      file_ = FileHandle(CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
      return static_cast<bool>(file_);
    });
  }

  Outcome write_temporary(std::string_view bytes) override {
    DWORD written = 0;
    if (!WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr)) {
      return GetLastError();
    }
    if (written != bytes.size()) return ShortWrite;
    return std::nullopt;
  }

  Outcome flush_temporary() override {
    return FlushFileBuffers(file_.get()) ? Outcome{} : Outcome{GetLastError()};
  }

  Outcome close_temporary() override { return file_.close(); }

  Outcome move_temporary_over(const char* name) override {
    const WideName target = wide(name);
    Outcome moved;
    if (link_to_directory_) {
      LinkMove steps(*this, target);
      moved = move_over_link(steps);
    } else {
      moved = move_temporary_to(target.text);
    }
    replaced_ = !moved;
    return moved;
  }

  void remove_temporary() override {
    file_.close();
    DeleteFileW(temporary_.text);
  }

  // A Ctrl-C held through a replace that was done ends the run now, as it would have; one held
  // through a replace that failed is dropped, and the run ends as it went: its report and 1.
  void release_interruptions() override {
    SetConsoleCtrlHandler(note_interruption, FALSE);
    if (interrupted && replaced_) ExitProcess(STATUS_CONTROL_C_EXIT);
  }

  // The steps Windows needs none of. The move is written through, so there is no directory to
  // open, flush or release; a new file takes the permissions its directory gives, as the old
  // bulletin did; and a written and flushed file reads back as written.
  Outcome prepare_directory() override { return std::nullopt; }
  Outcome keep_permissions() override { return std::nullopt; }
  Outcome verify_temporary(std::string_view) override { return std::nullopt; }
  Outcome flush_directory() override { return std::nullopt; }
  void release_directory() override {}

  void write_report(std::string_view text) override {
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), text);
  }

  bool at_console() override {
    return is_console(STD_INPUT_HANDLE) && is_console(STD_OUTPUT_HANDLE);
  }

  void wait_for_key(std::string_view prompt) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    console_input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(console_input, &saved_mode)) return;
    SetConsoleCtrlHandler(restore_console_mode, TRUE);
    // Quiet before the prompt, so that nothing typed from here on is echoed.
    SetConsoleMode(console_input,
                   saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
    write_all(out, prompt);

    pause_discarding_keys(console_input);
    for (;;) {
      INPUT_RECORD record;
      DWORD count = 0;
      if (!ReadConsoleInputW(console_input, &record, 1, &count) || count == 0) break;  // no input
      if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
        break;
      }
    }

    SetConsoleMode(console_input, saved_mode);
    SetConsoleCtrlHandler(restore_console_mode, FALSE);
    write_all(out, "\r\n");
  }

 private:
  // A move cannot replace a link to a directory: it goes aside for the move (link_aside.h).
  class LinkMove {
   public:
    LinkMove(WindowsPlatform& platform, const WideName& name)
        : platform_(platform), name_(name), link_(name.text, DELETE | FILE_READ_ATTRIBUTES) {}

    Outcome put_link_aside() {
      if (const auto cause = link_.opened()) return cause;
      WideName aside;
      return under_a_new_name(name_, aside,
                              [this](const wchar_t* free) { return link_.rename(free); });
    }
    Outcome move_temporary_in() { return platform_.move_temporary_to(name_.text); }
    void put_link_back() { link_.rename(name_.text); }
    void remove_link() { link_.remove(); }

   private:
    WindowsPlatform& platform_;
    const WideName& name_;
    DirectoryLink link_;
  };

  // Tried again while other programs hold the bulletin, as long as the run's patience lasts.
  Outcome move_temporary_to(const wchar_t* target) {
    for (;;) {
      if (move_replacing_while_open(temporary_.text, target)) return std::nullopt;
      // Write-through: the move itself is on disk when the call returns.
      if (MoveFileExW(temporary_.text, target,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return std::nullopt;
      }
      const DWORD error = GetLastError();
      if (!patience_.wait_after(error)) return error;
    }
  }

  Patience patience_;
  bool link_to_directory_ = false;
  bool replaced_ = false;  // the move is done: a held Ctrl-C may end the run
  FileHandle file_;
  WideName temporary_{};
};

// Made before main, so that no guard for a first use is needed.
WindowsPlatform platform;

}  // namespace

Platform& system_platform() { return platform; }

}  // namespace korvanel
