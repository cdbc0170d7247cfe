// The platform on POSIX systems.
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>

#include "errors.h"

namespace korvanel {

namespace {

RunFailure failure(FileOp op, long long cause) { return {posix_message(op, cause), op}; }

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
  if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return true;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;  // with l_start and l_len 0: the whole file
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Beside the bulletin, so that the rename stays within one file system, and named after this
// process, so that runs at once never share one.
std::string temporary_name(const char* name) {
  char pid[16];
  const auto end = std::to_chars(pid, pid + sizeof pid, static_cast<long>(getpid())).ptr;
  return std::string(name).append(".").append(pid, end).append(".tmp");
}

int create_temporary(const char* path) {
  constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  constexpr mode_t mode = 0666;  // as any new file: the board may read it as another user
  int fd = open(path, flags, mode);
  if (fd < 0 && errno == EEXIST) {
    // Left by a killed run that had this process ID; no running program can own it.
    unlink(path);
    fd = open(path, flags, mode);
  }
  return fd;
}

// The rename reaches the disk with the directory that holds it.
std::optional<RunFailure> flush_directory() {
  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failure(FileOp::OpenDirectory, errno);
  const int synced = fsync(dir);
  const int cause = errno;
  close(dir);
  // EINVAL: the file system cannot flush a directory, and has nothing left to flush.
  if (synced != 0 && cause != EINVAL) return failure(FileOp::FlushDirectory, cause);
  return std::nullopt;
}

termios saved_terminal;

void restore_terminal_and_end(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  raise(signal_number);  // SA_RESETHAND: ends the run as the signal would have
}

class PosixPlatform final : public Platform {
 public:
  std::optional<RunFailure> prepare_bulletin(const char* name) override {
    struct stat st;
    if (lstat(name, &st) != 0) {
      // Nothing there yet: the replace creates it, and meets any fault of the directory itself.
      if (errno == ENOENT) return std::nullopt;
      return failure(FileOp::InspectBulletin, errno);
    }
    // A symbolic link is replaced as a name; what it points to is never opened.
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    // Opening a FIFO or a device could block or act on it.
    if (!S_ISREG(st.st_mode)) return failure(FileOp::InspectBulletin, NotPlainFile);
    // Read-only means read-only, to the superuser too.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return failure(FileOp::InspectBulletin, EACCES);
    }

    const int fd = open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failure(FileOp::OpenBulletin, errno);
    const bool locked = held_under_exclusive_lock(fd);
    const int closed = close(fd);
    const int cause = errno;
    if (locked) return failure(FileOp::CheckLocks, ForeignLock);
    if (closed != 0) return failure(FileOp::CloseBulletin, cause);
    return std::nullopt;
  }

  std::chrono::year_month_day local_date() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
      return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::from_time_t(now));
    }
    return std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  }

  std::optional<RunFailure> replace_bulletin(const char* name, std::string_view bytes) override {
    const std::string temp = temporary_name(name);
    int fd = create_temporary(temp.c_str());
    if (fd < 0) return failure(FileOp::CreateTemporary, errno);

    // From here on a failure takes the temporary file away again; the old bulletin is untouched.
    const auto abandon = [&](FileOp op, int cause) {
      if (fd >= 0) close(fd);
      unlink(temp.c_str());
      return failure(op, cause);
    };

    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) return abandon(FileOp::WriteTemporary, errno);
    if (static_cast<std::size_t>(written) != bytes.size()) {
      return abandon(FileOp::WriteTemporary, ShortWrite);
    }
    // On disk before it takes the bulletin's name: a crash never leaves a short file under it.
    if (fsync(fd) != 0) return abandon(FileOp::FlushTemporary, errno);
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) return abandon(FileOp::CloseTemporary, errno);
    if (rename(temp.c_str(), name) != 0) return abandon(FileOp::ReplaceBulletin, errno);

    return flush_directory();
  }

  void write_report(std::string_view text) override {
    // A reader that has gone away must not end the run before its exit status is set.
    signal(SIGPIPE, SIG_IGN);
    write_all(STDOUT_FILENO, text);
  }

  bool at_console() override { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

  void wait_for_key(std::string_view prompt) override {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    struct sigaction restore {};
    restore.sa_handler = restore_terminal_and_end;
    restore.sa_flags = SA_RESETHAND;
    for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      sigaction(signal_number, &restore, nullptr);
    }

    // Quiet before the prompt, so that nothing typed from here on is echoed.
    termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    write_all(STDOUT_FILENO, prompt);

    // A key already on its way when the report appeared is not an answer to it.
    const timespec pause{0, 500'000'000};
    nanosleep(&pause, nullptr);
    tcflush(STDIN_FILENO, TCIFLUSH);
    char key;
    [[maybe_unused]] const ssize_t got = read(STDIN_FILENO, &key, 1);  // a key, or end of input

    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    write_all(STDOUT_FILENO, "\r\n");
  }
};

}  // namespace

Platform& system_platform() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace korvanel
