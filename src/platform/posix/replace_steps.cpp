// SPDX-License-Identifier: ISC
// The replace's steps on POSIX systems. What only some systems have is guarded where it is used.
#include "replace_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ending_signals.h"

#if defined(__linux__) && __has_include(<linux/fs.h>)
#include <linux/fs.h>  // the append-only and immutable flags
#include <sys/ioctl.h>
#endif
#ifdef KORVANEL_COPIES_ACL
#include <sys/xattr.h>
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

}  // namespace

Outcome PosixReplaceSteps::prepare_directory(const char* name, std::size_t) {
  char room[PATH_MAX];
  const char* const directory = directory_of(name, room);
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

namespace {

// The old owner and group, where they differ and the run may give them; `group_refused` says
// why the group could not be given, if it could not. A run that may not give the file away
// (not root, root in a user namespace, a file system with one owner for all) keeps it as its
// own, and still keeps the group where it belongs to it.
Outcome keep_owner_and_group(int file, const struct stat& now, const PosixReplaceSteps::Kept& kept,
                             int& group_refused) {
  const uid_t owner = now.st_uid == kept.owner ? same_owner : kept.owner;
  const gid_t group = now.st_gid == kept.group ? same_group : kept.group;
  if ((owner == same_owner && group == same_group) || fchown(file, owner, group) == 0) {
    return std::nullopt;
  }
  if (!not_allowed_here(errno)) return errno;
  if (group != same_group) group_refused = errno;
  // The owner refused: the group alone, where the run belongs to it.
  if (owner != same_owner && group != same_group) {
    if (fchown(file, same_owner, group) == 0) {
      group_refused = 0;
    } else if (!not_allowed_here(errno)) {
      return errno;
    }
  }
  return std::nullopt;
}

// The old mode, `wanted`, where `settable` (an access list, once kept, sets it with it). Never a
// set-id or sticky bit: those are not the file's to carry. Where the mode cannot be set (a FAT
// mount has one for every file), what the file system gives will do if it lets the file be used
// as the old one was.
Outcome keep_mode(int file, const struct stat& now, mode_t wanted, bool settable,
                  int group_refused) {
  mode_t given = wanted;
  if (settable && (now.st_mode & 07777) != wanted && fchmod(file, wanted) != 0) {
    const bool as_open = (now.st_mode & wanted & 0666) == (wanted & 0666);
    if (!not_allowed_here(errno) || !as_open) return errno;
    given = now.st_mode & 0777;
  }
  // The old group's members now use the file as others do: refused where that takes from them
  // what the group could do (read, write, or run a program), as for a mode that cannot be set.
  const mode_t group_had = (wanted >> 3) & 07;
  if (group_refused != 0 && (group_had & ~given & 07) != 0) return group_refused;
  return std::nullopt;
}

}  // namespace

// Only what differs from what is kept is changed, and only what the run may change.
Outcome PosixReplaceSteps::keep_permissions() {
  if (!kept_) return std::nullopt;  // a new bulletin is as any new file there
  const int file = pending_.descriptor();
  struct stat now;
  if (fstat(file, &now) != 0) return errno;
  int group_refused = 0;
  if (const auto cause = keep_owner_and_group(file, now, *kept_, group_refused)) return cause;
  if (copies_access_list_) {
    if (const auto cause = keep_access_list()) return cause;
  }
  return keep_mode(file, now, kept_->mode, access_list_size_ == 0, group_refused);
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

// The new file under its new name first (pending_file.h), then the folder. EINVAL: the file
// system cannot flush this, and has nothing left to flush.
Outcome PosixReplaceSteps::flush_directory() {
  if (const auto cause = pending_.flush_committed()) return cause;
  if (fsync(directory_.get()) != 0 && errno != EINVAL) return errno;
  return std::nullopt;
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
    if (fsetxattr(pending_.descriptor(), AccessListName, access_list_, access_list_size_, 0) != 0)
      return errno;
    return std::nullopt;
  }
  if (fremovexattr(pending_.descriptor(), AccessListName) != 0 && errno != ENODATA &&
      errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) {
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
