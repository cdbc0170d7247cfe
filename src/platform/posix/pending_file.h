// SPDX-License-Identifier: ISC
// The new file of a replace on POSIX systems, from its creation beside the target until it takes
// the target's name: it owns its handles, its name and where it stands.
//
//   create_beside   none -> open        made exclusively under a name of its own, with the mode
//                                       given, so that the kernel applies the umask or a default
//                                       access list
//   write, flush    open
//   close           open -> closed      the writable handle closed; one that cannot write kept
//                                       for the flush under the new name, so that a program just
//                                       branded can be started at once
//   commit          closed -> committed renamed over the target: no longer the run's
//   flush_committed committed           the file flushed under its new name
//   discard         open, closed -> none  closed and removed; nothing else is ever removed
//
// A failed close still leaves it closed (the descriptor is gone) and the run's to discard. One
// that goes while it is open or closed is discarded.
#pragma once

#include <limits.h>  // PATH_MAX
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "core/replace_steps.h"
#include "descriptor.h"

namespace korvanel {

class PosixPendingFile {
 public:
  ~PosixPendingFile() { discard(); }

  Outcome create_beside(const char* target, mode_t mode);
  // The open file's descriptor, for what the platform keeps of the old file's metadata.
  int descriptor() const { return writer_.get(); }
  // All of `bytes` in one write: a shorter write is ShortWrite.
  Outcome write(std::string_view bytes) {
    const ssize_t written = ::write(writer_.get(), bytes.data(), bytes.size());
    if (written < 0) return errno;
    if (static_cast<std::size_t>(written) != bytes.size()) return ShortWrite;
    return std::nullopt;
  }
  Outcome flush() { return fsync(writer_.get()) == 0 ? Outcome{} : Outcome{errno}; }
  Outcome close();
  Outcome commit(const char* target);
  // EINVAL: the file system cannot flush this, and has nothing left to flush.
  Outcome flush_committed();
  void discard();

 private:
  enum class State : unsigned char { None, Open, Closed, Committed };

  State state_ = State::None;
  Descriptor writer_;
  Descriptor reader_;  // one that cannot write, kept from the close on
  char name_[PATH_MAX];
};

}  // namespace korvanel
