// SPDX-License-Identifier: ISC
// korvanel-brand's files on Windows, and its command line.
#include "brand/program_files.h"

#include <windows.h>

#include <cstring>
#include <iterator>

#include "brand/brand.h"
#include "brand/stdio_streams.h"
#include "file_handle.h"

namespace korvanel {

namespace {

// The longest path Windows knows, in UTF-16 and in UTF-8.
constexpr int WideRoom = 32768;
constexpr int Utf8Room = 3 * WideRoom;

wchar_t wide_path[WideRoom];

// PATH, in UTF-8, as the system takes it; null where it is no UTF-8 or too long.
const wchar_t* wide(const char* path) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide_path, WideRoom) > 0
             ? wide_path
             : nullptr;
}

// Far more than any build of korvanel; untouched pages cost nothing.
char image[64 << 20];

class WindowsProgramFiles final : public ProgramFiles {
 public:
  std::string_view tool_name() override { return "korvanel-brand"; }

  const char* program_beside() override {
    static wchar_t self[WideRoom];
    DWORD length = GetModuleFileNameW(nullptr, self, WideRoom);
    if (length == 0 || length >= WideRoom) return nullptr;
    while (length > 0 && self[length - 1] != L'\\' && self[length - 1] != L'/') --length;
    constexpr wchar_t program[] = L"korvanel.exe";
    if (length == 0 || length + std::size(program) > WideRoom) return nullptr;
    std::wmemcpy(self + length, program, std::size(program));
    if (WideCharToMultiByte(CP_UTF8, 0, self, -1, beside_, Utf8Room, nullptr, nullptr) <= 0) {
      return nullptr;
    }
    return beside_;
  }

  std::span<char> image_room() override { return image; }

  Trouble read(const char* path, std::span<char> room, std::size_t& size) override {
    const wchar_t* const name = wide(path);
    if (name == nullptr) return failed("cannot look at it");
    // Its kind first, through a handle that reads nothing: a device or a pipe is never read.
    const DWORD attributes = GetFileAttributesW(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed("cannot look at it");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadTrouble{NotRegularFile};
    {
      const FileHandle looked(CreateFileW(name, FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
      if (!looked) return failed("cannot look at it");
      if (GetFileType(looked.get()) != FILE_TYPE_DISK) return ReadTrouble{NotRegularFile};
    }
    const FileHandle file(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failed("cannot open it");
    DWORD got = 0;
    while (size < room.size() &&
           ReadFile(file.get(), room.data() + size, static_cast<DWORD>(room.size() - size), &got,
                    nullptr) &&
           got > 0) {
      size += got;
    }
    if (size == room.size()) return ReadTrouble{"is too large to be a korvanel program"};
    if (got != 0) return failed("cannot read it");
    return std::nullopt;
  }

  std::string_view cause_text(Cause cause) override {
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(cause), 0, words_, sizeof words_, nullptr);
    while (length > 0 && std::strchr("\r\n. ", words_[length - 1])) --length;
    if (length == 0) return "a Windows error";
    return {words_, length};
  }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
  static ReadTrouble failed(const char* what) { return {what, GetLastError()}; }

  char beside_[Utf8Room];
  char words_[256];
};

// The arguments as the system gives them, in UTF-16, turned into UTF-8: a name outside ASCII is
// then refused as such, never folded through the code page into one that looks right.
struct CommandLine {
  static constexpr std::size_t Most = 8192;
  char text[Utf8Room + Most];
  const char* words[Most];
  std::size_t count = 0;
  bool whole = true;

  CommandLine(int argc, wchar_t** argv) {
    std::size_t used = 0;
    for (int i = 1; i < argc; ++i) {
      const int length =
          count < Most ? WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text + used,
                                             static_cast<int>(sizeof text - used), nullptr, nullptr)
                       : 0;
      if (length <= 0) {
        whole = false;
        return;
      }
      words[count++] = text + used;
      used += static_cast<std::size_t>(length);
    }
  }
};

}  // namespace

ProgramFiles& system_program_files() {
  static WindowsProgramFiles files;
  return files;
}

}  // namespace korvanel

int wmain(int argc, wchar_t** argv) {
  static korvanel::CommandLine line(argc, argv);
  korvanel::ProgramFiles& files = korvanel::system_program_files();
  if (!line.whole) {
    files.complain("korvanel-brand: the command line is too long\n");
    return 1;
  }
  return korvanel::brand({line.words, line.count}, files, korvanel::system_platform());
}
