// SPDX-License-Identifier: ISC
// korvanel-brand's platform on Windows: its command line, its files and the program's inspection,
// over the replace's steps.
#include "core/tool_platform.h"

#include <windows.h>

#include <cstring>
#include <iterator>

#include "core/image_room.h"
#include "file_handle.h"
#include "platform/stdio_streams.h"
#include "replace_steps.h"
#include "wide_name.h"

// The C runtime's own split of the command line, in UTF-16, as a wmain is given it. The runtime
// declares it for its start-up code alone.
struct StartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int glob,
                              StartupInfo* info);

namespace korvanel {

namespace {

// The longest path Windows knows, in UTF-16 and in UTF-8.
constexpr int WideRoom = 32768;
constexpr int Utf8Room = 3 * WideRoom;

// Far more than any build of korvanel: a larger file is none.
constexpr LONGLONG LargestProgram = 64 << 20;

void* take_room(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void give_room(void* bytes, std::size_t) { VirtualFree(bytes, 0, MEM_RELEASE); }
using Room = ImageRoom<take_room, give_room>;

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

class WindowsToolPlatform final : public ToolPlatform {
 public:
  WindowsToolPlatform() : ToolPlatform(steps_) {}

  // Asked of the runtime again, in UTF-16: main's are in the code page, which folds a name
  // outside it into one that looks right.
  std::optional<std::span<const char* const>> arguments() override {
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** environment = nullptr;
    StartupInfo info{};
    if (__wgetmainargs(&argc, &argv, &environment, 0, &info) != 0) return std::nullopt;
    static CommandLine line(argc, argv);
    if (!line.whole) return std::nullopt;
    return std::span<const char* const>(line.words, line.count);
  }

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

  // No package manager installs korvanel on Windows: its zip is unpacked by hand.
  PackageAnswer package_answer(const char*) override { return {}; }

  // Windows keeps runs apart by its sharing modes: a move over a file that another run is
  // reading waits (the replace's own wait), as does a read of one being moved over.
  const char* wait_turn(const char*) override { return nullptr; }

  Trouble read(const char* path, std::span<char>& image) override {
    if (const auto cause = to_wide(path, source_)) return ReadTrouble{"cannot look at it", *cause};
    // Its kind first, through a handle that reads nothing: a device or a pipe is never read.
    const DWORD attributes = GetFileAttributesW(source_.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed("cannot look at it");
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadTrouble{NotRegularFile};
    {
      const FileHandle looked(CreateFileW(source_.text, FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr));
      if (!looked) return failed("cannot look at it");
      if (GetFileType(looked.get()) != FILE_TYPE_DISK) return ReadTrouble{NotRegularFile};
    }
    const FileHandle file(CreateFileW(source_.text, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return failed("cannot open it");
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return failed("cannot look at it");
    if (size.QuadPart > LargestProgram) return ReadTrouble{"is too large to be a korvanel program"};
    const std::span<char> room = room_.take(static_cast<std::size_t>(size.QuadPart) + 1);
    if (room.empty()) return failed("cannot have the memory to read it");
    return read_all(file.get(), room, image);
  }

  // The new file takes the permissions its folder gives a new file, as a new bulletin does: a
  // program has no mode bits to copy here. A read-only, hidden or system program is refused
  // rather than given a new file without the attribute.
  std::optional<Fault> inspect_program(const char* name) override {
    if (const auto cause = to_wide(name, program_)) return Fault{FileOp::InspectFile, *cause};
    const DWORD attributes = GetFileAttributesW(program_.text);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;  // a new program
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    if (const auto refused = refusal_of(attributes)) return Fault{FileOp::InspectFile, *refused};
    // Its kind and its count of names, through a handle that reads and writes nothing.
    const FileHandle file(CreateFileW(
        program_.text, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return Fault{FileOp::InspectFile, GetLastError()};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return Fault{FileOp::InspectFile, NotPlainFile};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) {
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    if (info.nNumberOfLinks > 1) return Fault{FileOp::InspectFile, LinkedFile};
    return look_for_hidden_link(file.get());
  }

  std::string_view cause_text(Cause cause) override {
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(cause.code()), 0, words_, sizeof words_, nullptr);
    while (length > 0 && std::strchr("\r\n. ", words_[length - 1])) --length;
    if (length == 0) return "a Windows error";
    return {words_, length};
  }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
  static ReadTrouble failed(const char* what) { return {what, GetLastError()}; }

  // What the program's attributes refuse, if anything.
  static std::optional<Cause> refusal_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LinkedFile;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NotPlainFile;
    if (attributes & FILE_ATTRIBUTE_READONLY) return ReadOnlyFile;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return HiddenOrSystemFile;
    return std::nullopt;
  }

  // A link the system follows without saying so (Wine's view of a Unix symbolic link) shows
  // only in the file's own name, which differs from the name its folder lists (the long form
  // of the one given). Both are asked for the one file rather than for whole paths: Wine's
  // GetFinalPathNameByHandleW and GetLongPathNameW fail, or overrun, on paths past a fixed
  // length.
  std::optional<Fault> look_for_hidden_link(HANDLE file) {
    if (!GetFileInformationByHandleEx(file, FileNameInfo, &own_name, sizeof own_name)) {
      return Fault{FileOp::InspectFile, GetLastError()};
    }
    WIN32_FIND_DATAW listed;
    const HANDLE search = FindFirstFileW(program_.text, &listed);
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

  // All of FILE into ROOM, which has a byte more than its size: a file that fills it grew while
  // it was read.
  static Trouble read_all(HANDLE file, std::span<char> room, std::span<char>& image) {
    std::size_t size = 0;
    DWORD got = 0;
    BOOL read = TRUE;
    while (size < room.size() &&
           (read = ReadFile(file, room.data() + size, static_cast<DWORD>(room.size() - size), &got,
                            nullptr)) &&
           got > 0) {
      size += got;
    }
    if (!read) return failed("cannot read it");
    if (size == room.size()) return ReadTrouble{"grew while it was read"};
    image = room.first(size);
    return std::nullopt;
  }

  char beside_[Utf8Room];
  char words_[256];
  WindowsReplaceSteps steps_;
  WideName program_;  // the program's name, as the system takes it
  WideName source_;   // the file read, as the system takes it
  Room room_;
};

}  // namespace

// main's arguments are the code page's: the platform asks for the system's own.
ToolPlatform& system_tool_platform(int, char**) {
  static WindowsToolPlatform tool;
  return tool;
}

}  // namespace korvanel
