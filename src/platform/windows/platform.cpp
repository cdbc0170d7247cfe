// The platform on Windows.
#include "platform.h"

#include <windows.h>

#include <string>

#include "errors.h"

namespace korvanel {

namespace {

RunFailure failure(FileOp op, long long cause) { return {windows_message(op, cause), op}; }
RunFailure last_failure(FileOp op) { return failure(op, GetLastError()); }

// The program's own names are plain ASCII.
std::wstring wide(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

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

// Beside the bulletin, and named after this process, so that runs at once never share one.
std::wstring temporary_name(const char* name) {
  return wide(name) + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
}

HANDLE create_temporary(const std::wstring& path) {
  const auto create = [&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };
  HANDLE file = create();
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Left by a killed run that had this process ID; no running program can own it.
    DeleteFileW(path.c_str());
    file = create();
  }
  return file;
}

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

class WindowsPlatform final : public Platform {
 public:
  std::optional<RunFailure> prepare_bulletin(const char* name) override {
    const std::wstring path = wide(name);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Nothing there yet: the replace creates it.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
      return last_failure(FileOp::InspectBulletin);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      return failure(FileOp::InspectBulletin, NotPlainFile);
    }
    // A symbolic link is replaced as a name; what it points to is never opened.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      return failure(FileOp::InspectBulletin, ERROR_ACCESS_DENIED);
    }
    // Not the board's to replace: such a file is left exactly as it is.
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
      return failure(FileOp::InspectBulletin, HiddenOrSystemFile);
    }

    // Shares everything, so that only a program that shares nothing keeps the run out.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_failure(FileOp::OpenBulletin);
    const bool locked = held_under_exclusive_lock(file);
    const bool closed = CloseHandle(file);
    const DWORD cause = GetLastError();
    if (locked) return failure(FileOp::CheckLocks, ForeignLock);
    if (!closed) return failure(FileOp::CloseBulletin, cause);
    return std::nullopt;
  }

  std::chrono::year_month_day local_date() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return std::chrono::year{now.wYear} / now.wMonth / now.wDay;
  }

  std::optional<RunFailure> replace_bulletin(const char* name, std::string_view bytes) override {
    const std::wstring temp = temporary_name(name);
    HANDLE file = create_temporary(temp);
    if (file == INVALID_HANDLE_VALUE) return last_failure(FileOp::CreateTemporary);

    // From here on a failure takes the temporary file away again; the old bulletin is untouched.
    const auto abandon = [&](FileOp op, long long cause) {
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      DeleteFileW(temp.c_str());
      return failure(op, cause);
    };

    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return abandon(FileOp::WriteTemporary, GetLastError());
    }
    if (written != bytes.size()) return abandon(FileOp::WriteTemporary, ShortWrite);
    // On disk before it takes the bulletin's name: a crash never leaves a short file under it.
    if (!FlushFileBuffers(file)) return abandon(FileOp::FlushTemporary, GetLastError());
    const bool closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) return abandon(FileOp::CloseTemporary, GetLastError());
    // Write-through: the move itself is on disk when the call returns.
    if (!MoveFileExW(temp.c_str(), wide(name).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return abandon(FileOp::ReplaceBulletin, GetLastError());
    }
    return std::nullopt;
  }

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
};

}  // namespace

Platform& system_platform() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace korvanel
