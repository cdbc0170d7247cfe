// SPDX-License-Identifier: ISC
// korvanel-brand's files on Windows.
#include "brand/program_files.h"

#include <windows.h>

#include <cstring>

#include "brand/stdio_streams.h"
#include "file_handle.h"

namespace korvanel {

namespace {

TroubleText failed(std::string_view what) {
  const DWORD code = GetLastError();
  char text[128];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 && std::strchr("\r\n. ", text[length - 1])) --length;
  if (length == 0) return trouble(what, "a Windows error");
  return trouble(what, {text, length});
}

// The folder part of PATH, with no separator at its end but after a drive.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/:");
  if (slash == std::string_view::npos) return ".";
  return path.substr(0, path[slash] == ':' ? slash + 1 : slash);
}

Trouble write_flushed(const char* path, std::string_view bytes) {
  FileHandle file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return failed("cannot open the new file");
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    return failed("cannot write the new file");
  }
  if (!FlushFileBuffers(file.get())) return failed("cannot flush the new file");
  if (file.close()) return failed("cannot close the new file");
  return std::nullopt;
}

// Far more than any build of korvanel; untouched pages cost nothing.
char image[64 << 20];

class WindowsProgramFiles final : public ProgramFiles {
 public:
  std::string_view tool_name() override { return "korvanel-brand"; }

  const char* program_beside() override {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    beside_.clear();
    beside_.append(length > 0 && length < sizeof self ? folder_of({self, length}) : ".");
    beside_.append("\\korvanel.exe").append(std::string_view("", 1));
    return beside_.view().data();
  }

  std::span<char> image_room() override { return image; }

  Trouble read(const char* path, std::span<char> room, std::size_t& size) override {
    FileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failed("cannot open it");
    DWORD got = 0;
    while (size < room.size() &&
           ReadFile(file.get(), room.data() + size, static_cast<DWORD>(room.size() - size), &got,
                    nullptr) &&
           got > 0) {
      size += got;
    }
    if (size == room.size()) return trouble("is too large to be a korvanel program");
    if (got != 0) return failed("cannot read it");
    return std::nullopt;
  }

  // The new file takes the permissions its folder gives a new file, as korvanel's bulletin does;
  // MODEL has no mode bits to copy on Windows.
  Trouble replace(const char* target, const char*, std::string_view bytes) override {
    FixedText<MAX_PATH + 1> folder;
    folder.append(folder_of(target)).append(std::string_view("", 1));
    char temporary[MAX_PATH];
    if (GetTempFileNameA(folder.view().data(), "kvb", 0, temporary) == 0) {
      return failed("cannot create a new file beside it");
    }
    Trouble result = write_flushed(temporary, bytes);
    if (!result &&
        !MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      result = failed("cannot move the new file over it");
    }
    if (result) DeleteFileA(temporary);
    return result;
  }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
  FixedText<MAX_PATH + 16> beside_;
};

}  // namespace

ProgramFiles& system_program_files() {
  static WindowsProgramFiles files;
  return files;
}

}  // namespace korvanel
