// SPDX-License-Identifier: ISC
// korvanel-brand's files on Windows.
#include "brand/program_files.h"

#include <windows.h>

namespace korvanel {

namespace {

std::string failed(const char* what) {
  const DWORD code = GetLastError();
  char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  if (length == 0) return std::string(what) + ": Windows error " + std::to_string(code);
  return std::string(what) + ": " + std::string(text, length);
}

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of("\\/:");
  if (slash == std::string::npos) return ".";
  return path.substr(0, path[slash] == ':' ? slash + 1 : slash);
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  bool close() {
    const bool closed = !valid() || CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

class WindowsProgramFiles final : public ProgramFiles {
 public:
  std::string program_beside() override {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string me = length > 0 && length < sizeof self ? std::string(self, length) : "";
    return (me.empty() ? std::string(".") : folder_of(me)) + "\\korvanel.exe";
  }

  Trouble read(const std::string& path, std::string& bytes) override {
    Handle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return failed("cannot open it");
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
      bytes.append(chunk, got);
    }
    if (got != 0) return failed("cannot read it");
    return std::nullopt;
  }

  // The new file takes the permissions its folder gives a new file, as korvanel's bulletin does;
  // MODEL has no mode bits to copy on Windows.
  Trouble replace(const std::string& target, const std::string&, std::string_view bytes) override {
    char temporary[MAX_PATH];
    if (GetTempFileNameA(folder_of(target).c_str(), "kvb", 0, temporary) == 0) {
      return failed("cannot create a new file beside it");
    }
    Trouble trouble = write_flushed(temporary, bytes);
    if (!trouble && !MoveFileExA(temporary, target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      trouble = failed("cannot move the new file over it");
    }
    if (trouble) DeleteFileA(temporary);
    return trouble;
  }

 private:
  static Trouble write_flushed(const char* path, std::string_view bytes) {
    Handle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return failed("cannot open the new file");
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      return failed("cannot write the new file");
    }
    if (!FlushFileBuffers(file.get())) return failed("cannot flush the new file");
    if (!file.close()) return failed("cannot close the new file");
    return std::nullopt;
  }
};

}  // namespace

ProgramFiles& system_program_files() {
  static WindowsProgramFiles files;
  return files;
}

}  // namespace korvanel
