// SPDX-License-Identifier: ISC
#include "pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // rename
#include <cstring>
#include <ctime>

#include "looking_again.h"

#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>  // getrandom, for the new file's name
#define KORVANEL_HAS_GETRANDOM 1
#endif

namespace korvanel {

namespace {

// Six letters and digits for the new file's name, from the system's random source where there
// is one; the create's O_EXCL, not the letters, keeps two runs apart.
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

// Beside the target, so that the rename stays within one file system.
Outcome PosixPendingFile::create_beside(const char* target, mode_t mode) {
  constexpr char infix[] = ".tmp.";
  constexpr std::size_t letters = 6;
  const std::size_t length = std::strlen(target);
  if (length + sizeof infix + letters > sizeof name_) return ENAMETOOLONG;
  std::memcpy(name_, target, length);
  std::memcpy(name_ + length, infix, sizeof infix - 1);
  char* const random = name_ + length + sizeof infix - 1;
  random[letters] = '\0';
  // A folder on the way that is missing for a moment (another run's rename, on a FUSE or
  // network file system) is looked for again, as the bulletin is; one still missing is gone.
  int looks = 0;
  for (int tries = 0; tries < 100; ++tries) {
    random_letters(random, letters);
    writer_ = Descriptor(
        open(name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (writer_) {
      state_ = State::Open;
      return std::nullopt;
    }
    if (errno == ENOENT && look_again(looks)) continue;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// A program cannot be started while any handle may write it ("Text file busy"), so the handle
// kept for the flush under the new name is one that reads. Only a file its owner may not read
// (a write-only bulletin, or the copy of such a model) keeps a copy of the writer's instead.
Outcome PosixPendingFile::close() {
  reader_ = Descriptor(open(name_, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!reader_) reader_ = Descriptor(dup(writer_.get()));
  const int kept = reader_ ? 0 : errno;
  state_ = State::Closed;
  if (const auto closed = writer_.close()) return closed;
  return kept == 0 ? Outcome{} : Outcome{kept};
}

// A FUSE layer renaming over a name that one of its readers holds open first moves that file
// aside; where another mount of the folder has the name away at that moment, the rename fails
// "no such file" with nothing done. While the run's own file is still there, that is the other
// mount's moment, not a removed file: the rename is tried again.
Outcome PosixPendingFile::commit(const char* target) {
  int looks = 0;
  while (std::rename(name_, target) != 0) {
    const int error = errno;
    struct stat own;
    if (error != ENOENT || lstat(name_, &own) != 0 || !look_again(looks)) return error;
  }
  state_ = State::Committed;
  return std::nullopt;
}

// Linux's vfat writes a renamed entry only with the renamed file, which the directory's flush
// leaves out.
Outcome PosixPendingFile::flush_committed() {
  const bool flushed = fsync(reader_.get()) == 0 || errno == EINVAL;
  const int error = errno;
  reader_.close();
  return flushed ? Outcome{} : Outcome{error};
}

void PosixPendingFile::discard() {
  if (state_ != State::Open && state_ != State::Closed) return;
  writer_.close();
  reader_.close();
  unlink(name_);
  state_ = State::None;
}

}  // namespace korvanel
