// SPDX-License-Identifier: ISC
// korvanel's platform on POSIX systems: the clock, the bulletin's inspection and the console,
// over the replace's steps. What only some systems have is guarded where it is used.
#include "core/run_platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "descriptor.h"
#include "ending_signals.h"
#include "errors.h"
#include "looking_again.h"
#include "replace_steps.h"

#if __has_include(<sys/file.h>)
#include <sys/file.h>  // flock: not POSIX, but what most programs lock with
#endif
#if defined(__linux__) && __has_include(<linux/capability.h>)
#include <linux/capability.h>  // CAP_FOWNER, for the sticky directory's rule
// The C library's own wrapper; its header belongs to a library the program does without.
extern "C" int capget(cap_user_header_t header, cap_user_data_t data);
#define KORVANEL_ASKS_CAPABILITIES 1
#endif

namespace korvanel {

namespace {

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

class PosixRunPlatform final : public RunPlatform {
 public:
  PosixRunPlatform() : RunPlatform(posix_error_rows(), steps_) {}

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
    for (int looks = 0;;) {
      bool missing = false;
      const auto fault = look_at_bulletin(name, missing);
      const bool vanished = missing || (fault && fault->cause == ENOENT);
      if (!vanished || !look_again(looks)) return fault;
    }
  }

  // One look at the bulletin: `missing` where there is none, so nothing to refuse.
  std::optional<Fault> look_at_bulletin(const char* name, bool& missing) {
    steps_.forget_notes();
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
    if (const auto fault = steps_.keep_bulletins(name, {st.st_uid, st.st_gid, st.st_mode & 0777})) {
      return fault;
    }

    Descriptor file(open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
      // A file its owner may write but not read holds no reader's lock worth asking about.
      if (errno == EACCES) return std::nullopt;
      return Fault{FileOp::CheckWritable, errno};
    }
    const bool locked = held_under_exclusive_lock(file.get());
    return lock_check_verdict(locked, file.close());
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
  PosixReplaceSteps steps_;
};

// Made before main, so that no guard for a first use is needed.
PosixRunPlatform platform;

}  // namespace

RunPlatform& system_run_platform() { return platform; }

}  // namespace korvanel
