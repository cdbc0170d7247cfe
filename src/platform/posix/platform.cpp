// SPDX-License-Identifier: ISC
// The platform on POSIX systems. What only some systems have is guarded where it is used.
#include "core/platform.h"

#include <fcntl.h>
#include <limits.h>  // PATH_MAX
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // rename
#include <cstring>
#include <ctime>
#include <optional>

#include "descriptor.h"
#include "errors.h"

#if __has_include(<sys/file.h>)
#include <sys/file.h>  // flock: not POSIX, but what most programs lock with
#endif
#if defined(__linux__) && __has_include(<linux/fs.h>)
#include <linux/fs.h>  // the append-only and immutable flags
#include <sys/ioctl.h>
#endif
#if defined(__linux__) && __has_include(<sys/xattr.h>)
#include <sys/xattr.h>  // where Linux keeps a file's access control list
#define KORVANEL_COPIES_ACL 1
#endif
#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>  // getrandom, for the temporary file's name
#define KORVANEL_HAS_GETRANDOM 1
#endif
#if defined(__linux__) && __has_include(<linux/capability.h>)
#include <linux/capability.h>  // CAP_FOWNER, for the sticky directory's rule
// The C library's own wrapper; its header belongs to a library the program does without.
extern "C" int capget(cap_user_header_t header, cap_user_data_t data);
#define KORVANEL_ASKS_CAPABILITIES 1
#endif

namespace korvanel {

namespace {

// fchown's word for "as it is".
constexpr auto same_owner = static_cast<uid_t>(-1);
constexpr auto same_group = static_cast<gid_t>(-1);

// The signals that end a run and can be caught.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : EndingSignals) sigaddset(&set, signal_number);
  return set;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    // Closed, full or gone: there is nowhere else to say it.
    if (written <= 0 || static_cast<std::size_t>(written) > text.size()) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Only an exclusive lock keeps the run out: readers that hold shared locks do not, and neither
// do other runs, whose probes are shared too.
bool held_under_exclusive_lock(int fd) {
#ifdef LOCK_SH
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
#endif
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;  // with l_start and l_len 0: the whole file
  return fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The kernel's rule for a sticky directory, such as /tmp: only the owner of the file or of the
// directory, or a run that overrides owners (CAP_FOWNER), may rename over a name in it. Asked
// before anything is written, so that a refused run leaves nothing behind.
#ifdef S_ISVTX  // not in POSIX's base, but on every system that has the bit
bool overrides_owners() {
#ifdef KORVANEL_ASKS_CAPABILITIES
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (capget(&header, data) == 0) return (data[0].effective & (1U << CAP_FOWNER)) != 0;
#endif
  return geteuid() == 0;
}

bool may_rename_over(const struct stat& file) {
  if (file.st_uid == geteuid()) return true;
  struct stat directory;
  if (stat(".", &directory) != 0 || (directory.st_mode & S_ISVTX) == 0) return true;
  return directory.st_uid == geteuid() || overrides_owners();
}
#else
bool may_rename_over(const struct stat&) { return true; }
#endif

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

// How many times a name that is missing is looked for again before it is believed gone, and the
// pause before each look: 1 ms, then twice the one before up to 16 ms, 143 ms in all. Each look
// may meet another rename of a crowd of runs on a loaded machine, so there are many; a first
// run, which finds none, waits them all.
constexpr int LooksAgain = 12;

void pause_before_looking_again(int look) {
  const timespec pause{0, 1'000'000L << (look < 4 ? look : 4)};
  nanosleep(&pause, nullptr);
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

// The key wait's terminal settings, for the signal handlers that must put them back. The
// terminal is quiet only while the run holds it in the foreground; a run in the background
// leaves it to the shell.
termios saved_terminal;
termios quiet_terminal;
volatile sig_atomic_t terminal_quiet = 0;

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void quiet_terminal_now() {
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet_terminal);
  terminal_quiet = 1;
}

void restore_terminal(int when) {
  if (!terminal_quiet) return;
  tcsetattr(STDIN_FILENO, when, &saved_terminal);
  terminal_quiet = 0;
}

void catch_unless_ignored(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  // A signal the caller chose to ignore stays ignored.
  if (sigaction(signal_number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) return;
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = ending_signals();
  // A handler's change to the terminal is made even from the background, never stopped there.
  sigaddset(&action.sa_mask, SIGTTOU);
  sigaction(signal_number, &action, nullptr);
}

void restore_terminal_and_end(int signal_number) {
  restore_terminal(TCSANOW);
  raise(signal_number);  // SA_RESETHAND: ends the run as the signal would have
}

// The shell gets its terminal back while the wait is stopped. Nothing more is done here once the
// run goes on: it may go on in the background, and a signal held meanwhile must end it at once.
void restore_terminal_and_stop(int) {
  const int saved_errno = errno;
  restore_terminal(TCSANOW);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  catch_unless_ignored(SIGTSTP, restore_terminal_and_stop, SA_RESTART);
  errno = saved_errno;
}

// Continued: quiet again if the run has the terminal's foreground. In the background its read
// stops it on terminal input, as any program's, until the shell brings it to the front.
void quiet_again_in_front(int) {
  const int saved_errno = errno;
  if (!terminal_quiet && in_foreground()) quiet_terminal_now();
  errno = saved_errno;
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() : Platform(posix_error_rows()) {}

  CivilDate local_date() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
      return {local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
              static_cast<unsigned>(local.tm_mday)};
    }
    // Past the years a struct tm holds: the calendar repeats every 400 years, so read the same
    // instant of the cycle within its range, then move the year back out.
    constexpr long long cycle_seconds = 146097LL * 86400;
    const long long cycles = static_cast<long long>(now) / cycle_seconds;
    const auto within = static_cast<std::time_t>(static_cast<long long>(now) % cycle_seconds);
    if (localtime_r(&within, &local) == nullptr) return {1970, 1, 1};  // not reached
    return {local.tm_year + 1900LL + 400 * cycles, static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday)};
  }

  // On a FUSE or network file system another run's rename is not atomic to a lookup: the
  // bulletin's name may be missing for a moment, at the first look or between two calls of one.
  // Only a name still missing after a few looks, each a little later, is believed.
  std::optional<Fault> inspect_bulletin(const char* name) override {
    for (int look = 0;; ++look) {
      bool missing = false;
      const auto fault = look_at_bulletin(name, missing);
      const bool vanished = missing || (fault && fault->cause == ENOENT);
      if (!vanished || look == LooksAgain) return fault;
      pause_before_looking_again(look);
    }
  }

  // One look at the bulletin: `missing` where there is none, so nothing to refuse.
  std::optional<Fault> look_at_bulletin(const char* name, bool& missing) {
    kept_.reset();
    copies_access_list_ = false;
    struct stat st;
    if (lstat(name, &st) != 0) {
      // Nothing there yet: the replace creates it, and meets any fault of the directory itself.
      missing = errno == ENOENT;
      if (missing) return std::nullopt;
      return Fault{FileOp::InspectFile, errno};
    }
    if (!may_rename_over(st)) return Fault{FileOp::CheckWritable, EPERM};
    // A symbolic link is replaced as a name; what it points to is never opened.
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    // Opening a FIFO or a device could block or act on it.
    if (!S_ISREG(st.st_mode)) return Fault{FileOp::InspectFile, NotPlainFile};
    // Read-only means read-only, to the superuser too.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return Fault{FileOp::InspectFile, EACCES};
    }
    // Another user's file, an immutable one or a read-only mount: asked, not tried, so that a
    // program watching the file sees no write from a refused run.
    if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
      return Fault{FileOp::CheckWritable, errno};
    }
    kept_ = Kept{st.st_uid, st.st_gid, st.st_mode & 0777};
    copies_access_list_ = true;
    if (const auto fault = copy_access_list(name)) return fault;

    Descriptor file(open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
      // A file its owner may write but not read holds no reader's lock worth asking about.
      if (errno == EACCES) return std::nullopt;
      return Fault{FileOp::CheckWritable, errno};
    }
    const bool locked = held_under_exclusive_lock(file.get());
    const Outcome closed = file.close();
    if (locked) return Fault{FileOp::CheckLocks, ForeignLock};
    if (closed) return Fault{FileOp::CloseBulletin, *closed};
    return std::nullopt;
  }

  std::optional<Fault> inspect_program(const char* name, const char* model) override {
    struct stat source;
    if (stat(model, &source) != 0) return Fault{FileOp::InspectFile, errno};
    // Permission bits only: a set-user-ID copy is not the tool's to make.
    kept_ = Kept{same_owner, same_group, source.st_mode & 0777};
    struct stat st;
    if (lstat(name, &st) != 0) {
      if (errno == ENOENT) return std::nullopt;  // a new program: the runner's own
      return Fault{FileOp::InspectFile, errno};
    }
    if (S_ISLNK(st.st_mode)) return Fault{FileOp::InspectFile, LinkedFile};
    if (!S_ISREG(st.st_mode)) return Fault{FileOp::InspectFile, NotPlainFile};
    if (st.st_nlink > 1) return Fault{FileOp::InspectFile, LinkedFile};
    kept_->owner = st.st_uid;
    kept_->group = st.st_gid;
    return std::nullopt;
  }

  Outcome prepare_directory(const char* name, std::size_t) override {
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

  void hold_interruptions() override {
    // An over-size write then fails, and is reported, instead of ending the run.
    signal(SIGXFSZ, SIG_IGN);
    const sigset_t ending = ending_signals();
    sigprocmask(SIG_BLOCK, &ending, &unheld_);
  }

  Outcome create_temporary(const char* name) override {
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
      if (errno == ENOENT && looks < LooksAgain) {
        pause_before_looking_again(looks++);
        continue;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  Outcome write_temporary(std::string_view bytes) override {
    const ssize_t written = write(file_.get(), bytes.data(), bytes.size());
    if (written < 0) return errno;
    if (static_cast<std::size_t>(written) != bytes.size()) return ShortWrite;
    return std::nullopt;
  }

  // Only what differs from what is kept is changed, and only what the run may change: a run
  // that may not give the file away (not root, root in a user namespace, a file system with one
  // owner for all) keeps it as its own, and still keeps the group where it belongs to it.
  Outcome keep_permissions() override {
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

  Outcome flush_temporary() override {
    return fsync(file_.get()) == 0 ? Outcome{} : Outcome{errno};
  }

  Outcome close_temporary() override {
    // A second handle, for the flush under the new name; the close still reports its own fault.
    moved_ = Descriptor(dup(file_.get()));
    const int kept = moved_ ? 0 : errno;
    if (const auto closed = file_.close()) return closed;
    return kept == 0 ? Outcome{} : Outcome{kept};
  }

  // The one step POSIX needs none of: a written and flushed file reads back as written.
  Outcome verify_temporary(std::string_view) override { return std::nullopt; }

  Outcome move_temporary_over(const char* name) override {
    if (rename(temporary_, name) != 0) return errno;
    replaced_ = true;
    return std::nullopt;
  }

  void remove_temporary() override {
    file_.close();
    moved_.close();
    unlink(temporary_);
  }

  // A signal held through a replace that was done ends the run now, as it would have; one held
  // through a replace that failed is dropped, and the run ends as it went: its report and 1.
  void release_interruptions() override {
    if (!replaced_) {
      const sigset_t ending = ending_signals();
      const timespec none{};
      while (sigtimedwait(&ending, nullptr, &none) > 0) {
      }
    }
    sigprocmask(SIG_SETMASK, &unheld_, nullptr);
  }

  Outcome flush_directory() override {
    // The file under its new name first: Linux's vfat writes a renamed entry only with the
    // renamed file, which the directory's flush leaves out. EINVAL: the file system cannot
    // flush this, and has nothing left to flush.
    if (fsync(moved_.get()) != 0 && errno != EINVAL) return errno;
    if (fsync(directory_.get()) != 0 && errno != EINVAL) return errno;
    return std::nullopt;
  }

  void release_directory() override {
    moved_.close();  // the moved file's handle, now that its flush is done
    directory_.close();
  }

  void write_output(std::string_view text) override {
    // A reader that has gone away must not end the run before its exit status is set.
    signal(SIGPIPE, SIG_IGN);
    write_all(STDOUT_FILENO, text);
  }

  bool at_console() override {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    // A run in the background of its terminal would be stopped by it, not answered. A terminal
    // that is not the run's own has no foreground to be in.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == getpgrp();
  }

  void wait_for_key(std::string_view prompt) override {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    quiet_terminal = saved_terminal;
    quiet_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet_terminal.c_cc[VMIN] = 1;
    quiet_terminal.c_cc[VTIME] = 0;
    for (const int signal_number : EndingSignals) {
      catch_unless_ignored(signal_number, restore_terminal_and_end, static_cast<int>(SA_RESETHAND));
    }
    catch_unless_ignored(SIGTSTP, restore_terminal_and_stop, SA_RESTART);
    catch_unless_ignored(SIGCONT, quiet_again_in_front, SA_RESTART);

    // Quiet before the prompt, so that nothing typed from here on is echoed.
    quiet_terminal_now();
    write_all(STDOUT_FILENO, prompt);

    // A key already on its way when the report appeared is not an answer to it.
    const timespec pause{0, 500'000'000};
    nanosleep(&pause, nullptr);
    tcflush(STDIN_FILENO, TCIFLUSH);
    // A key, or end of input. A key that sends several bytes sends them at once; what this read
    // leaves of them goes with the flush below, so nothing is left for the shell.
    char keys[16];
    while (read(STDIN_FILENO, keys, sizeof keys) < 0 && errno == EINTR) {
    }

    restore_terminal(TCSAFLUSH);
    write_all(STDOUT_FILENO, "\r\n");
  }

 private:
#ifdef KORVANEL_COPIES_ACL
  static constexpr char AccessListName[] = "system.posix_acl_access";

  std::optional<Fault> copy_access_list(const char* name) {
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
  Outcome keep_access_list() {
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

  // The largest list the kernel keeps for a file; static, so that the run needs no heap.
  static char access_list_[65536];
  std::size_t access_list_size_ = 0;
#else
  std::optional<Fault> copy_access_list(const char*) { return std::nullopt; }
  Outcome keep_access_list() { return std::nullopt; }
  static constexpr std::size_t access_list_size_ = 0;
#endif

  // What keep_permissions gives the new file, as the inspection noted it.
  struct Kept {
    uid_t owner;  // same_owner: as the new file was made
    gid_t group;
    mode_t mode;
  };
  std::optional<Kept> kept_;         // none for a new bulletin
  bool copies_access_list_ = false;  // the bulletin's rule: its access list, or none
  char directory_name_[PATH_MAX];
  Descriptor directory_;
  Descriptor file_;
  Descriptor moved_;  // the temporary file, kept open across its move
  char temporary_[PATH_MAX];
  sigset_t unheld_;
  bool replaced_ = false;  // the move is done: a held signal may end the run
};

#ifdef KORVANEL_COPIES_ACL
char PosixPlatform::access_list_[65536];
#endif

// Made before main, so that no guard for a first use is needed.
PosixPlatform platform;

}  // namespace

Platform& system_platform() { return platform; }

}  // namespace korvanel
