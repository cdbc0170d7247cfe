// SPDX-License-Identifier: ISC
// A file descriptor that owns itself: closed when it goes, or by close(), which says how that
// went. Moved, never copied, so that no descriptor is closed twice.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/replace_steps.h"

namespace korvanel {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}  // -1, as a failed open returns, owns nothing
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() { close(); }

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Nothing to say when none is open. The descriptor is released however the close goes.
  Outcome close() {
    if (fd_ < 0) return std::nullopt;
    return ::close(std::exchange(fd_, -1)) == 0 ? Outcome{} : Outcome{errno};
  }

 private:
  int fd_ = -1;
};

}  // namespace korvanel
