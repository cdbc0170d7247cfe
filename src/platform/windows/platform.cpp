// SPDX-License-Identifier: ISC
// The platform on Windows.
#include "core/platform.h"

#include <stdlib.h>  // rand_s, declared under _CRT_RAND_S (set by the build)
#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <iterator>

#include "errors.h"
#include "file_handle.h"
#include "link_aside.h"

namespace korvanel {

namespace {

// A path as the system takes it, with room for the longest one Windows knows. Too large for the
// stack: the layer keeps its own.
struct WideName {
  wchar_t text[32768];
};

// A name in UTF-8 (the program's are ASCII; the tool's arguments are as the system gave them),
// as UTF-16; the error where it is no UTF-8 or too long.
Outcome to_wide(const char* utf8, WideName& name) {
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, name.text,
                          static_cast<int>(std::size(name.text))) > 0) {
    return std::nullopt;
  }
  return GetLastError();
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
bool remove_on_close(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{remove};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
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
    const DWORD size = rename_info_to(to, 0);
    return SetFileInformationByHandle(handle_.get(), FileRenameInfo, &rename_info, size);
  }

  bool remove() {
    FILE_DISPOSITION_INFO gone{TRUE};
    return SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &gone, sizeof gone);
  }

 private:
  FileHandle handle_;
  DWORD error_;
};

// The last part of a path that ends at `end` (or at its null): its file's name.
const wchar_t* last_part(const wchar_t* path, const wchar_t* end = nullptr) {
  const wchar_t* part = path;
  for (const wchar_t* at = path; at != end && *at != L'\0'; ++at) {
    if (*at == L'\\' || *at == L'/' || *at == L':') part = at + 1;
  }
  return part;
}

// A file's own name as its handle gives it (FILE_NAME_INFO, with room for any name; not
// null-terminated).
struct OwnName {
  DWORD name_bytes;
  wchar_t name[std::size(WideName{}.text)];
};
OwnName own_name;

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

// Outside the replace a Ctrl-C or Ctrl-Break ends the run with the status that says so, as
// Windows' own last handler does; Wine's ends it with 0, which reads as a replaced bulletin.
BOOL WINAPI end_as_interrupted(DWORD) { ExitProcess(STATUS_CONTROL_C_EXIT); }

class WindowsPlatform final : public Platform {
 public:
  WindowsPlatform() : Platform(windows_error_rows()) {
    SetConsoleCtrlHandler(end_as_interrupted, TRUE);
  }

  CivilDate local_date() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
  }

  std::optional<Fault> inspect_bulletin(const char* name) override {
    if (const auto cause = to_wide(name, target_)) return Fault{FileOp::InspectFile, *cause};
    const WideName& path = target_;
    const DWORD attributes = GetFileAttributesW(path.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Nothing there yet: the replace creates it.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    // A symbolic link is replaced as a name, even one to a directory; what it points to is
    // never opened.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      link_to_directory_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (!link_to_directory_) return std::nullopt;
      if (const auto cause = DirectoryLink(path.text, FILE_READ_ATTRIBUTES).opened()) {
        return Fault{FileOp::InspectFile, *cause};
      }
      return std::nullopt;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fault{FileOp::InspectFile, NotPlainFile};
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return Fault{FileOp::InspectFile, ERROR_ACCESS_DENIED};
    }
    // Not the board's to replace: such a file is left exactly as it is.
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
      return Fault{FileOp::InspectFile, HiddenOrSystemFile};
    }

    // Opened for reading only, and sharing everything, so that only a program that shares
    // nothing keeps the run out, and a watcher sees no write.
    FileHandle file;
    while (!(file = FileHandle(CreateFileW(
                 path.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)))) {
      const DWORD error = GetLastError();
      if (!patience_.wait_after(error)) return Fault{FileOp::CheckWritable, error};
    }
    const bool locked = held_under_exclusive_lock(file.get());
    const Outcome closed = file.close();
    if (locked) return Fault{FileOp::CheckLocks, ForeignLock};
    if (closed) return Fault{FileOp::CloseBulletin, *closed};
    return std::nullopt;
  }

  // The new file takes the permissions its folder gives a new file, as a new bulletin does: a
  // program has no mode bits to copy here. A read-only, hidden or system program is refused
  // rather than given a new file without the attribute.
  std::optional<Fault> inspect_program(const char* name, const char*) override {
    if (const auto cause = to_wide(name, target_)) return Fault{FileOp::InspectFile, *cause};
    const DWORD attributes = GetFileAttributesW(target_.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;  // a new program
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Fault{FileOp::InspectFile, LinkedFile};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fault{FileOp::InspectFile, NotPlainFile};
    if (attributes & FILE_ATTRIBUTE_READONLY) return Fault{FileOp::InspectFile, ReadOnlyFile};
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
      return Fault{FileOp::InspectFile, HiddenOrSystemFile};
    }
    // Its kind and its count of names, through a handle that reads and writes nothing.
    const FileHandle file(CreateFileW(
        target_.text, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return Fault{FileOp::InspectFile, GetLastError()};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return Fault{FileOp::InspectFile, NotPlainFile};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) {
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    if (info.nNumberOfLinks > 1) return Fault{FileOp::InspectFile, LinkedFile};
    // A link the system follows without saying so (Wine's view of a Unix symbolic link) shows
    // only in the file's own name, which differs from the name its folder lists (the long form
    // of the one given). Both are asked for the one file rather than for whole paths: Wine's
    // GetFinalPathNameByHandleW and GetLongPathNameW fail, or overrun, on paths past a fixed
    // length.
    if (!GetFileInformationByHandleEx(file.get(), FileNameInfo, &own_name, sizeof own_name)) {
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    WIN32_FIND_DATAW listed;
    const HANDLE search = FindFirstFileW(target_.text, &listed);
    if (search == INVALID_HANDLE_VALUE) return Fault{FileOp::InspectFile, GetLastError()};
    FindClose(search);
    const wchar_t* const own_end = own_name.name + own_name.name_bytes / sizeof(wchar_t);
    const wchar_t* const own_last = last_part(own_name.name, own_end);
    if (CompareStringOrdinal(own_last, static_cast<int>(own_end - own_last), listed.cFileName, -1,
                             TRUE) != CSTR_EQUAL) {
      return Fault{FileOp::InspectFile, LinkedFile};
    }
    return std::nullopt;
  }

  void hold_interruptions() override { SetConsoleCtrlHandler(note_interruption, TRUE); }

  // Beside the target, made exclusively, and marked for removal with its handle at once: only
  // the move, through the same handle, keeps it. Others may only move or remove it.
  Outcome create_temporary(const char* name) override {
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

  // The handle stays open until the move, which is made through it: closed earlier, the file
  // would go with it.
  Outcome close_temporary() override { return std::nullopt; }

  Outcome move_temporary_over(const char* name) override {
    if (const auto cause = to_wide(name, target_)) return cause;
    Outcome moved;
    if (link_to_directory_) {
      LinkMove steps(*this, target_);
      moved = move_over_link(steps);
    } else {
      moved = move_temporary_to(target_.text);
    }
    replaced_ = !moved;
    return moved;
  }

  void remove_temporary() override {
    const bool removed = remove_on_close(file_.get(), true);
    file_.close();
    if (!removed) DeleteFileW(temporary_.text);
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
  Outcome prepare_directory(const char*, std::size_t) override { return std::nullopt; }
  Outcome keep_permissions() override { return std::nullopt; }
  Outcome verify_temporary(std::string_view) override { return std::nullopt; }
  Outcome flush_directory() override { return std::nullopt; }
  void release_directory() override {}

  void write_output(std::string_view text) override {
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
      return under_a_new_name(name_, platform_.aside_,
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
    // Kept from here on, as the target; remove_temporary marks it again should the move fail.
    if (!remove_on_close(file_.get(), false)) return GetLastError();
    for (;;) {
      // Write-through: the move itself is on disk when the call returns. The handle's close
      // says nothing more: the file is in place.
      if (move_replacing_while_open(file_.get(), target) ||
          MoveFileExW(temporary_.text, target,
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        file_.close();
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
  WideName target_;  // the name the current step was given
  WideName temporary_;
  WideName aside_;  // a link to a directory's, for its move
};

// Made before main, so that no guard for a first use is needed.
WindowsPlatform platform;

}  // namespace

Platform& system_platform() { return platform; }

}  // namespace korvanel
