// SPDX-License-Identifier: ISC
// korvanel-brand's platform on a POSIX system: its files, the package check and the program's
// inspection, over the replace's steps.
#include "core/tool_platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor.h"
#include "package_owner.h"
#include "platform/stdio_streams.h"
#include "replace_steps.h"

namespace korvanel {

namespace {

ReadTrouble failed(const char* what) { return {what, errno}; }

// Far more than any build of korvanel, sanitized ones included; untouched pages cost nothing.
char image[64 << 20];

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

  std::span<char> image_room() override { return image; }

  Trouble read(const char* path, std::span<char> room, std::size_t& size) override {
    // Looked at before it is opened: opening a FIFO would wait for a writer, a device act.
    struct stat named {};
    if (::stat(path, &named) != 0) return failed("cannot look at it");
    if (!S_ISREG(named.st_mode)) return ReadTrouble{NotRegularFile};
    const Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return failed("cannot open it");
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return failed("cannot look at it");
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      return ReadTrouble{"was replaced while it was opened"};
    }
    ssize_t got = 0;
    while (size < room.size() &&
           ((got = ::read(file.get(), room.data() + size, room.size() - size)) > 0 ||
            (got < 0 && errno == EINTR))) {
      if (got > 0) size += static_cast<std::size_t>(got);
    }
    if (size == room.size()) return ReadTrouble{"is too large to be a korvanel program"};
    if (got < 0) return failed("cannot read it");
    return std::nullopt;
  }

  std::optional<Fault> inspect_program(const char* name, const char* model) override {
    struct stat source;
    if (stat(model, &source) != 0) return Fault{FileOp::InspectFile, errno};
    // Permission bits only: a set-user-ID copy is not the tool's to make.
    steps_.keep_models_mode(source.st_mode & 0777);
    struct stat st;
    if (lstat(name, &st) != 0) {
      if (errno == ENOENT) return std::nullopt;  // a new program: the runner's own
      return Fault{FileOp::InspectFile, errno};
    }
    if (S_ISLNK(st.st_mode)) return Fault{FileOp::InspectFile, LinkedFile};
    if (!S_ISREG(st.st_mode)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (st.st_nlink > 1) return Fault{FileOp::InspectFile, LinkedFile};
    steps_.keep_owner(st.st_uid, st.st_gid);
    return std::nullopt;
  }

  std::string_view cause_text(Cause cause) override { return std::strerror(cause.code()); }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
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
