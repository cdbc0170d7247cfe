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

TroubleText failed(std::string_view what) { return trouble(what, std::strerror(errno)); }

// The folder part of PATH, "." for none.
FixedText<PATH_MAX> folder_of(std::string_view path) {
  FixedText<PATH_MAX> folder;
  const auto slash = path.rfind('/');
  folder.append(slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  return folder;
}

// TEXT with a NUL after it, for a system call.
template <std::size_t Capacity>
const char* c_string(FixedText<Capacity>& text) {
  text.append(std::string_view("", 1));
  return text.view().data();
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Far more than any build of korvanel, sanitized ones included; untouched pages cost nothing.
char image[64 << 20];

class PosixProgramFiles final : public ProgramFiles {
 public:
  std::string_view tool_name() override { return "korvanel-brand"; }

  const char* program_beside() override {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    beside_.clear();
    beside_.append(folder_of(length > 0 ? std::string_view(self, static_cast<std::size_t>(length))
                                        : std::string_view())
                       .view());
    beside_.append("/korvanel");
    return c_string(beside_);
  }

  std::span<char> image_room() override { return image; }

  Trouble read(const char* path, std::span<char> room, std::size_t& size) override {
    const Descriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return failed("cannot open it");
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return failed("cannot look at it");
    if (!S_ISREG(status.st_mode)) return trouble("is not a plain file");
    ssize_t got = 0;
    while (size < room.size() &&
           ((got = ::read(file.get(), room.data() + size, room.size() - size)) > 0 ||
            (got < 0 && errno == EINTR))) {
      if (got > 0) size += static_cast<std::size_t>(got);
    }
    if (size == room.size()) return trouble("is too large to be a korvanel program");
    if (got < 0) return failed("cannot read it");
    return std::nullopt;
  }

  Trouble replace(const char* target, const char* model, std::string_view bytes) override {
    struct stat status {};
    if (::stat(model, &status) != 0) return failed("cannot look at the program");
    FixedText<PATH_MAX + 16> temporary;
    temporary.append(target).append(".brand-XXXXXX");
    Descriptor file(::mkstemp(const_cast<char*>(c_string(temporary))));
    if (!file) return failed("cannot create a new file beside it");
    Trouble result;
    // Permission bits only: a set-user-ID copy is not the tool's to make. In place and as root,
    // the owner too.
    const bool in_place = std::strcmp(target, model) == 0;
    const int fd = file.get();
    if (!write_all(fd, bytes)) {
      result = failed("cannot write the new file");
    } else if (in_place && ::geteuid() == 0 && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
      result = failed("cannot give the new file the program's owner");
    } else if (::fchmod(fd, status.st_mode & 0777) != 0) {
      result = failed("cannot give the new file the program's permissions");
    } else if (::fsync(fd) != 0) {
      result = failed("cannot flush the new file");
    }
    if (file.close() && !result) result = failed("cannot close the new file");
    if (!result && ::rename(temporary.view().data(), target) != 0) {
      result = failed("cannot move the new file over it");
    }
    if (result) {
      ::unlink(temporary.view().data());
      return result;
    }
    // The move itself on disk; the new program is in place whatever this says.
    auto folder = folder_of(target);
    if (const Descriptor directory(::open(c_string(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        directory) {
      ::fsync(directory.get());
    }
    return std::nullopt;
  }

  void print(std::string_view text) override { put_text(stdout, text); }
  void complain(std::string_view text) override { put_text(stderr, text); }

 private:
  FixedText<PATH_MAX + 16> beside_;
};

}  // namespace

ProgramFiles& system_program_files() {
  static PosixProgramFiles files;
  return files;
}

}  // namespace korvanel
