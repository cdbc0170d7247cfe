// SPDX-License-Identifier: ISC
// The replace's steps on POSIX systems. What only some systems have is guarded where it is used.
#include "replace_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // rename
#include <cstring>
#include <ctime>

#include "ending_signals.h"

#if defined(__linux__) && __has_include(<linux/fs.h>)
#include <linux/fs.h>  // the append-only and immutable flags
#include <sys/ioctl.h>
#endif
#ifdef KORVANEL_COPIES_ACL
#include <sys/xattr.h>
#endif
#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>  // getrandom, for the temporary file's name
#define KORVANEL_HAS_GETRANDOM 1
#endif

namespace korvanel {

namespace {

// Errors that say the file system or the run's rights do not allow a change of owner or mode,
// rather than that the disk failed.
bool not_allowed_here(int error) {
  return error == EPERM || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == ENOTSUP || error == EACCES;
}

// The directory that holds `name`, for its flush: "." for a name without one, else a copy in
// `room`, which has room for any path the system takes; null for a longer one.
const char* directory_of(const char* name, char (&room)[PATH_MAX]) {
  const char* const slash = std::strrchr(name, '/');
  if (slash == nullptr) return ".";
  const std::size_t length = slash == name ? 1 : static_cast<std::size_t>(slash - name);
  if (length >= sizeof room) return nullptr;
  std::memcpy(room, name, length);
  room[length] = '\0';
  return room;
}

// Six letters and digits for the temporary file's name, from the system's random source where
// there is one; the create's O_EXCL, not the letters, keeps two runs apart.
void random_letters(char* out, std::size_t count) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
#ifdef KORVANEL_HAS_GETRANDOM
  const bool random = getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == sizeof bytes;
#else
  const bool random = false;
#endif
  if (!random) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    static unsigned long long turn = 0;
    unsigned long long mixed = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(getpid()) << 32) ^ ++turn;
    for (unsigned char& byte : bytes) {
      mixed = mixed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(mixed >> 56);
    }
  }
  for (std::size_t i = 0; i < count; ++i) out[i] = alphabet[bytes[i] % (sizeof alphabet - 1)];
}

}  // namespace

bool look_again(int& looks) {
  if (looks == LooksAgain) return false;
  const timespec pause{0, 1'000'000L << (looks < 4 ? looks : 4)};
  nanosleep(&pause, nullptr);
  ++looks;
  return true;
}

Outcome PosixReplaceSteps::prepare_directory(const char* name, std::size_t) {
  const char* const directory = directory_of(name, directory_name_);
  if (directory == nullptr) return ENAMETOOLONG;
  directory_ = Descriptor(open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_) return errno;
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
  // There a temporary file could be made but never renamed or removed: one more every night.
  int flags = 0;
  if (ioctl(directory_.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return ProtectedDirectory;
  }
#endif
  return std::nullopt;
}

void PosixReplaceSteps::hold_interruptions() {
  // An over-size write then fails, and is reported, instead of ending the run.
  signal(SIGXFSZ, SIG_IGN);
  const sigset_t ending = ending_signals();
  sigprocmask(SIG_BLOCK, &ending, &unheld_);
}

Outcome PosixReplaceSteps::create_temporary(const char* name) {
  // Beside the bulletin, so that the rename stays within one file system. Made exclusively
  // under a name of the run's own, and with the mode it should have, so that the kernel gives
  // a new bulletin what any new file there gets: the umask, or the directory's default ACL.
  constexpr char infix[] = ".tmp.";
  constexpr std::size_t letters = 6;
  const std::size_t length = std::strlen(name);
  if (length + sizeof infix + letters > sizeof temporary_) return ENAMETOOLONG;
  std::memcpy(temporary_, name, length);
  std::memcpy(temporary_ + length, infix, sizeof infix - 1);
  char* const random = temporary_ + length + sizeof infix - 1;
  random[letters] = '\0';
  const mode_t mode = kept_ ? kept_->mode : 0666;
  // A folder on the way that is missing for a moment (another run's rename, on a FUSE or
  // network file system) is looked for again, as the bulletin is; one still missing is gone.
  int looks = 0;
  for (int tries = 0; tries < 100; ++tries) {
    random_letters(random, letters);
    file_ = Descriptor(
        open(temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (file_) return std::nullopt;
    if (errno == ENOENT && look_again(looks)) continue;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

Outcome PosixReplaceSteps::write_temporary(std::string_view bytes) {
  const ssize_t written = write(file_.get(), bytes.data(), bytes.size());
  if (written < 0) return errno;
  if (static_cast<std::size_t>(written) != bytes.size()) return ShortWrite;
  return std::nullopt;
}

// Only what differs from what is kept is changed, and only what the run may change: a run
// that may not give the file away (not root, root in a user namespace, a file system with one
// owner for all) keeps it as its own, and still keeps the group where it belongs to it.
Outcome PosixReplaceSteps::keep_permissions() {
  if (!kept_) return std::nullopt;  // a new bulletin is as any new file there
  struct stat now;
  if (fstat(file_.get(), &now) != 0) return errno;
  const uid_t owner = now.st_uid == kept_->owner ? same_owner : kept_->owner;
  const gid_t group = now.st_gid == kept_->group ? same_group : kept_->group;
  int group_refused = 0;  // why the old group could not be given, if it could not
  if ((owner != same_owner || group != same_group) && fchown(file_.get(), owner, group) != 0) {
    if (!not_allowed_here(errno)) return errno;
    if (group != same_group) group_refused = errno;
    // The owner refused: the group alone, where the run belongs to it.
    if (owner != same_owner && group != same_group) {
      if (fchown(file_.get(), same_owner, group) == 0) {
        group_refused = 0;
      } else if (!not_allowed_here(errno)) {
        return errno;
      }
    }
  }
  if (copies_access_list_) {
    if (const auto cause = keep_access_list()) return cause;
  }
  // Never a set-id or sticky bit: those are not the file's to carry. Where the mode cannot be
  // set (a FAT mount has one for every file), what the file system gives will do if it lets
  // the file be used as the old one was.
  const mode_t wanted = kept_->mode;
  mode_t given = wanted;  // an access list, once kept, sets the mode with it
  if (access_list_size_ == 0 && (now.st_mode & 07777) != wanted &&
      fchmod(file_.get(), wanted) != 0) {
    const bool as_open = (now.st_mode & wanted & 0666) == (wanted & 0666);
    if (!not_allowed_here(errno) || !as_open) return errno;
    given = now.st_mode & 0777;
  }
  // The old group's members now use the file as others do: refused where that takes from
  // them what the group could do (read, write, or run a program), as for a mode that cannot
  // be set.
  const mode_t group_had = (wanted >> 3) & 07;
  if (group_refused != 0 && (group_had & ~given & 07) != 0) return group_refused;
  return std::nullopt;
}

Outcome PosixReplaceSteps::flush_temporary() {
  return fsync(file_.get()) == 0 ? Outcome{} : Outcome{errno};
}

Outcome PosixReplaceSteps::close_temporary() {
  // A second handle, for the flush under the new name; the close still reports its own fault.
  moved_ = Descriptor(dup(file_.get()));
  const int kept = moved_ ? 0 : errno;
  if (const auto closed = file_.close()) return closed;
  return kept == 0 ? Outcome{} : Outcome{kept};
}

// The one step POSIX needs none of: a written and flushed file reads back as written.
Outcome PosixReplaceSteps::verify_temporary(std::string_view) { return std::nullopt; }

// A FUSE layer renaming over a name that one of its readers holds open first moves that file
// aside; where another mount of the folder has the name away at that moment, the rename fails
// "no such file" with nothing done. While the run's own file is still there, that is the other
// mount's moment, not a removed file: the rename is tried again.
Outcome PosixReplaceSteps::move_temporary_over(const char* name) {
  int looks = 0;
  while (rename(temporary_, name) != 0) {
    const int error = errno;
    struct stat own;
    if (error != ENOENT || lstat(temporary_, &own) != 0 || !look_again(looks)) return error;
  }
  return std::nullopt;
}

void PosixReplaceSteps::remove_temporary() {
  file_.close();
  moved_.close();
  unlink(temporary_);
}

// A signal held through a replace that was done ends the run now, as it would have; one held
// through a replace that failed is dropped, and the run ends as it went: its report and 1.
void PosixReplaceSteps::release_interruptions(bool replaced) {
  if (!replaced) {
    const sigset_t ending = ending_signals();
    const timespec none{};
    while (sigtimedwait(&ending, nullptr, &none) > 0) {
    }
  }
  sigprocmask(SIG_SETMASK, &unheld_, nullptr);
}

Outcome PosixReplaceSteps::flush_directory() {
  // The file under its new name first: Linux's vfat writes a renamed entry only with the
  // renamed file, which the directory's flush leaves out. EINVAL: the file system cannot
  // flush this, and has nothing left to flush.
  if (fsync(moved_.get()) != 0 && errno != EINVAL) return errno;
  if (fsync(directory_.get()) != 0 && errno != EINVAL) return errno;
  return std::nullopt;
}

void PosixReplaceSteps::release_directory() {
  moved_.close();  // the moved file's handle, now that its flush is done
  directory_.close();
}

#ifdef KORVANEL_COPIES_ACL
namespace {
constexpr char AccessListName[] = "system.posix_acl_access";
}  // namespace

std::optional<Fault> PosixReplaceSteps::copy_access_list(const char* name) {
  access_list_size_ = 0;
  const ssize_t size = lgetxattr(name, AccessListName, access_list_, sizeof access_list_);
  if (size >= 0) {
    access_list_size_ = static_cast<std::size_t>(size);
    return std::nullopt;
  }
  // None, or a file system without them.
  if (errno == ENODATA || errno == ENOTSUP) return std::nullopt;
  return Fault{FileOp::InspectFile, errno};
}

// The old bulletin's list, or none where it had none: not one the directory's default list
// gave the new file, which would change who may read and write it.
Outcome PosixReplaceSteps::keep_access_list() {
  if (access_list_size_ > 0) {
    if (fsetxattr(file_.get(), AccessListName, access_list_, access_list_size_, 0) != 0)
      return errno;
    return std::nullopt;
  }
  if (fremovexattr(file_.get(), AccessListName) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return errno;
  }
  return std::nullopt;
}

char PosixReplaceSteps::access_list_[65536];
#else
std::optional<Fault> PosixReplaceSteps::copy_access_list(const char*) { return std::nullopt; }
Outcome PosixReplaceSteps::keep_access_list() { return std::nullopt; }
#endif

}  // namespace korvanel
