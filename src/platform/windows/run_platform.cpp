// SPDX-License-Identifier: ISC
// korvanel's platform on Windows: the clock, the bulletin's inspection and the console, over the
// replace's steps.
#include "core/run_platform.h"

#include <windows.h>

#include "errors.h"
#include "file_handle.h"
#include "replace_steps.h"
#include "wide_name.h"

namespace korvanel {

namespace {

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

// Why a bulletin of these attributes (not a link) is not the run's to replace, if it is not.
Outcome refusal_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NotPlainFile;
  if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  // Not the board's: such a file is left exactly as it is.
  if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return HiddenOrSystemFile;
  return std::nullopt;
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

class WindowsRunPlatform final : public RunPlatform {
 public:
  WindowsRunPlatform() : RunPlatform(windows_error_rows(), steps_) {}

  CivilDate local_date() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay};
  }

  std::optional<Fault> inspect_bulletin(const char* name) override {
    if (const auto cause = to_wide(name, target_)) return Fault{FileOp::InspectFile, *cause};
    const DWORD attributes = GetFileAttributesW(target_.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Nothing there yet: the replace creates it.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    // A symbolic link is replaced as a name, even one to a directory; what it points to is
    // never opened.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return inspect_link(attributes);
    if (const auto cause = refusal_of(attributes)) return Fault{FileOp::InspectFile, *cause};
    return check_locks();
  }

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
  std::optional<Fault> inspect_link(DWORD attributes) {
    const bool to_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    steps_.note_link_to_directory(to_directory);
    if (!to_directory) return std::nullopt;
    if (const auto cause = DirectoryLink(target_.text, FILE_READ_ATTRIBUTES).opened()) {
      return Fault{FileOp::InspectFile, *cause};
    }
    return std::nullopt;
  }

  // Opened for reading only, and sharing everything, so that only a program that shares
  // nothing keeps the run out, and a watcher sees no write.
  std::optional<Fault> check_locks() {
    FileHandle file;
    while (!(file = FileHandle(CreateFileW(
                 target_.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)))) {
      const DWORD error = GetLastError();
      if (!steps_.patience().wait_after(error)) return Fault{FileOp::CheckWritable, error};
    }
    const bool locked = held_under_exclusive_lock(file.get());
    return lock_check_verdict(locked, file.close());
  }

  WindowsReplaceSteps steps_;
  WideName target_;  // the bulletin's name, as the system takes it
};

// Made before main, so that no guard for a first use is needed.
WindowsRunPlatform platform;

}  // namespace

RunPlatform& system_run_platform() { return platform; }

}  // namespace korvanel
