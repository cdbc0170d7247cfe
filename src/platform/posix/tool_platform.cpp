// SPDX-License-Identifier: ISC
// korvanel-brand's platform on a POSIX system: its files, the package check and the program's
// inspection, over the replace's steps.
#include "core/tool_platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/image_room.h"
#include "descriptor.h"
#include "looking_again.h"
#include "package_owner.h"
#include "platform/stdio_streams.h"
#include "program_turn.h"
#include "replace_steps.h"

namespace korvanel {

namespace {

ReadTrouble failed(const char* what) { return {what, errno}; }

// Far more than any build of korvanel, sanitized ones included: a larger file is none.
constexpr off_t LargestProgram = 64 << 20;

// The C library's heap, which asks the system for a large block of its own: a limit of
// address space refuses it rather than ending the run.
void* take_room(std::size_t size) { return std::malloc(size); }
void give_room(void* bytes, std::size_t) { std::free(bytes); }
using Room = ImageRoom<take_room, give_room>;

// All of FILE into ROOM, which has a byte more than its size: a file that fills it grew while it
// was read.
Trouble read_all(int file, std::span<char> room, std::span<char>& image) {
  std::size_t size = 0;
  ssize_t got = 0;
  while (size < room.size() && ((got = ::read(file, room.data() + size, room.size() - size)) > 0 ||
                                (got < 0 && errno == EINTR))) {
    if (got > 0) size += static_cast<std::size_t>(got);
  }
  if (got < 0) return failed("cannot read it");
  if (size == room.size()) return ReadTrouble{"grew while it was read"};
  image = room.first(size);
  return std::nullopt;
}

class PosixToolPlatform final : public ToolPlatform {
 public:
  PosixToolPlatform(int argc, char** argv)
      : ToolPlatform(steps_), arguments_(argv + (argc > 0), argv + argc) {}

  std::optional<std::span<const char* const>> arguments() override { return arguments_; }

  std::string_view tool_name() override { return "korvanel-brand"; }

  // Where the kernel says the tool is. Without /proc (a chroot, a container without it) nothing
  // says so: the current directory's korvanel would be a guess.
  const char* program_beside() override {
    const ssize_t length = ::readlink("/proc/self/exe", beside_, sizeof beside_);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof beside_) return nullptr;
    auto folder_end = static_cast<std::size_t>(length);
    while (folder_end > 0 && beside_[folder_end - 1] != '/') --folder_end;
    constexpr char program[] = "korvanel";
    if (folder_end == 0 || folder_end + sizeof program > sizeof beside_) return nullptr;
    std::memcpy(beside_ + folder_end, program, sizeof program);
    return beside_;
  }

  PackageAnswer package_answer(const char* path) override { return korvanel::package_answer(path); }

  // Held to the end of the run: the descriptor closes with it.
  const char* wait_turn(const char* name) override {
    Turn turn = wait_for_turn(name);
    if (turn.waited_too_long) {
      return "has waited 5 seconds for another run of the tool to be done with it";
    }
    held_ = std::move(turn.file);
    return nullptr;
  }

  // A name that another run is renaming over may be missing for a moment, or name another file
  // by the time it is opened: it is looked at again.
  Trouble read(const char* path, std::span<char>& image) override {
    return look_again_while_missing([&](bool& missing) { return read_once(path, image, missing); });
  }

  std::optional<Fault> inspect_program(const char* name) override {
    return look_again_while_missing([&](bool& missing) { return look_at_program(name, missing); });
  }

  std::string_view cause_text(Cause cause) override { return std::strerror(cause.code()); }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
  Trouble read_once(const char* path, std::span<char>& image, bool& missing) {
    // Looked at before it is opened: opening a FIFO would wait for a writer, a device act.
    struct stat named {};
    if (::stat(path, &named) != 0) {
      missing = errno == ENOENT;
      return failed("cannot look at it");
    }
    if (!S_ISREG(named.st_mode)) return ReadTrouble{NotRegularFile};
    const Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
      missing = errno == ENOENT;
      return failed("cannot open it");
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) {
      missing = errno == ENOENT;  // a FUSE file system may look an open file up by its name
      return failed("cannot look at it");
    }
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      missing = true;
      return ReadTrouble{"was replaced while it was opened"};
    }
    if (opened.st_size > LargestProgram)
      return ReadTrouble{"is too large to be a korvanel program"};
    const std::span<char> room = room_.take(static_cast<std::size_t>(opened.st_size) + 1);
    if (room.empty()) return failed("cannot have the memory to read it");
    // Permission bits only: a set-user-ID copy is not the tool's to make.
    steps_.keep_models_mode(opened.st_mode & 0777);
    return read_all(file.get(), room, image);
  }

  // One look at the program file: `missing` where there is none.
  std::optional<Fault> look_at_program(const char* name, bool& missing) {
    struct stat st;
    if (lstat(name, &st) != 0) {
      if (errno != ENOENT) return Fault{FileOp::InspectFile, errno};
      missing = true;
      // A new program is the runner's own; one this run holds has vanished, and its owner is
      // not known: never taken as the runner's.
      return held_ ? std::optional<Fault>(Fault{FileOp::InspectFile, ENOENT}) : std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) return Fault{FileOp::InspectFile, LinkedFile};
    if (!S_ISREG(st.st_mode)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (st.st_nlink > 1) return Fault{FileOp::InspectFile, LinkedFile};
    steps_.keep_owner(st.st_uid, st.st_gid);
    return std::nullopt;
  }

  Room room_;
  Descriptor held_;  // the program file's turn, where it was there
  std::span<const char* const> arguments_;
  char beside_[PATH_MAX];
  PosixReplaceSteps steps_;
};

}  // namespace

ToolPlatform& system_tool_platform(int argc, char** argv) {
  static PosixToolPlatform tool(argc, argv);
  return tool;
}

}  // namespace korvanel
