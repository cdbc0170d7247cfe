// SPDX-License-Identifier: ISC
// korvanel-brand's files on a POSIX system.
#include "brand/program_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace korvanel {

namespace {

std::string failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

class PosixProgramFiles final : public ProgramFiles {
 public:
  std::string program_beside() override {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string me = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "";
    return (me.empty() ? std::string(".") : folder_of(me)) + "/korvanel";
  }

  Trouble read(const std::string& path, std::string& bytes) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failed("cannot open it");
    struct stat status {};
    Trouble trouble;
    if (::fstat(fd, &status) != 0) {
      trouble = failed("cannot look at it");
    } else if (!S_ISREG(status.st_mode)) {
      trouble = "is not a plain file";
    } else {
      char chunk[65536];
      ssize_t got;
      while ((got = ::read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) bytes.append(chunk, static_cast<std::size_t>(got));
      }
      if (got < 0) trouble = failed("cannot read it");
    }
    ::close(fd);
    return trouble;
  }

  Trouble replace(const std::string& target, const std::string& model,
                  std::string_view bytes) override {
    struct stat status {};
    if (::stat(model.c_str(), &status) != 0) return failed("cannot look at the program");
    std::string temporary = target + ".brand-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failed("cannot create a new file beside it");
    Trouble trouble;
    // Permission bits only: a set-user-ID copy is not the tool's to make. In place and as root,
    // the owner too.
    const bool in_place = target == model;
    if (!write_all(fd, bytes)) {
      trouble = failed("cannot write the new file");
    } else if (in_place && ::geteuid() == 0 && ::fchown(fd, status.st_uid, status.st_gid) != 0) {
      trouble = failed("cannot give the new file the program's owner");
    } else if (::fchmod(fd, status.st_mode & 0777) != 0) {
      trouble = failed("cannot give the new file the program's permissions");
    } else if (::fsync(fd) != 0) {
      trouble = failed("cannot flush the new file");
    }
    if (::close(fd) != 0 && !trouble) trouble = failed("cannot close the new file");
    if (!trouble && ::rename(temporary.c_str(), target.c_str()) != 0) {
      trouble = failed("cannot move the new file over it");
    }
    if (trouble) {
      ::unlink(temporary.c_str());
      return trouble;
    }
    // The move itself on disk; the new program is in place whatever this says.
    const int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
    return std::nullopt;
  }
};

}  // namespace

ProgramFiles& system_program_files() {
  static PosixProgramFiles files;
  return files;
}

}  // namespace korvanel
