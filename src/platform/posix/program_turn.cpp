// SPDX-License-Identifier: ISC
#include "program_turn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "looking_again.h"
#include "monotonic_clock.h"

#if __has_include(<sys/file.h>)
#include <sys/file.h>  // flock: not POSIX, but what most systems lock a whole file with
#endif

namespace korvanel {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The regular file NAME names, opened to read nothing: a symbolic link, a FIFO or a device is
// never opened (the inspection refuses it), and a name missing for a moment is looked for again.
Descriptor open_regular(const char* name) {
  return look_again_while_missing([name](bool& missing) {
    struct stat named;
    if (lstat(name, &named) != 0) {
      missing = errno == ENOENT;
      return Descriptor();
    }
    if (!S_ISREG(named.st_mode)) return Descriptor();
    Descriptor file(open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!file) {
      missing = errno == ENOENT;
    } else if (fstat(file.get(), &opened) != 0 || !same_file(named, opened)) {
      missing = true;  // another run's file, moved in between the two looks
      file.close();
    }
    return file;
  });
}

enum class Lock { Held, Busy, None };

// Without flock the file is held without a lock.
#ifdef LOCK_EX
// A brand takes a moment: a run that waits for one looks again soon, 16 ms apart at most.
void pause_for_turn(int tries) {
  const timespec pause{0, 1'000'000L << (tries < 4 ? tries : 4)};
  nanosleep(&pause, nullptr);
}

// The exclusive lock on FILE, waited for until DEADLINE (a monotonic time in ms).
Lock lock_by(int file, long long deadline) {
  for (int tries = 0;; ++tries) {
    if (flock(file, LOCK_EX | LOCK_NB) == 0) return Lock::Held;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Lock::None;
    if (monotonic_ms() >= deadline) return Lock::Busy;
    pause_for_turn(tries);
  }
}
#else
Lock lock_by(int, long long) { return Lock::None; }
#endif

}  // namespace

Turn wait_for_turn(const char* name) {
  const long long deadline = monotonic_ms() + TurnWaitMs;
  for (;;) {
    Turn turn{open_regular(name)};
    if (!turn.file) return turn;
    const Lock lock = lock_by(turn.file.get(), deadline);
    if (lock == Lock::Busy) return Turn{Descriptor(), true};
    // Another run's move while this one waited leaves a new file under the name: its turn next.
    // A name that cannot be looked at is the inspection's to report.
    struct stat held, named;
    if (lock == Lock::None || fstat(turn.file.get(), &held) != 0) return turn;
    if (stat(name, &named) == 0 ? same_file(held, named) : errno != ENOENT) return turn;
    if (monotonic_ms() >= deadline) return Turn{Descriptor(), true};
  }
}

}  // namespace korvanel
