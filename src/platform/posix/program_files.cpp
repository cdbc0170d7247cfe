// SPDX-License-Identifier: ISC
// korvanel-brand's files on a POSIX system.
#include "brand/program_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brand/stdio_streams.h"
#include "descriptor.h"

namespace korvanel {

namespace {

ReadTrouble failed(const char* what) { return {what, errno}; }

// Far more than any build of korvanel, sanitized ones included; untouched pages cost nothing.
char image[64 << 20];

class PosixProgramFiles final : public ProgramFiles {
 public:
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

  std::string_view cause_text(Cause cause) override {
    return std::strerror(static_cast<int>(cause));
  }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
  char beside_[PATH_MAX];
};

}  // namespace

ProgramFiles& system_program_files() {
  static PosixProgramFiles files;
  return files;
}

}  // namespace korvanel
