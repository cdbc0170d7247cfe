// SPDX-License-Identifier: ISC
// A DOS file handle, and the cause of a failed call: what the program's replace and KVBRAND's
// read share.
#pragma once

#include <cstdint>

#include "core/replace_steps.h"
#include "dos_calls.h"
#include "dos_numbers.h"

namespace korvanel {

namespace dos {

// The cause of the failed call `r`: taking a critical error's code clears it for the next call.
inline Cause take_error(const Registers& r) {
  // A call failed by the INT 24h handler returns 53h, or an older code standing for it, by DOS
  // version; the critical error it met says why.
  if (korvanel_dos_critical_code & 0x100) {
    const Cause code = (korvanel_dos_critical_code & 0xFF) + CriticalBase;
    korvanel_dos_critical_code = 0;
    return code;
  }
  return r.ax;
}

}  // namespace dos

// A DOS file handle, closed by close(), which says how that went. Moved, never copied, so that
// no handle is closed twice. No destructor: the program ends through INT 21h 4Ch, which closes
// every handle, and each user closes its own on every path, as the replace's states ask.
class DosHandle {
 public:
  static constexpr std::uint16_t None = 0xFFFF;

  DosHandle() = default;
  explicit DosHandle(std::uint16_t handle) : handle_(handle) {}
  DosHandle(const DosHandle&) = delete;
  // Only ever into a closed one: the temporary file's, when it is created.
  DosHandle& operator=(DosHandle&& other) {
    handle_ = other.handle_;
    other.handle_ = None;
    return *this;
  }

  explicit operator bool() const { return handle_ != None; }
  std::uint16_t get() const { return handle_; }

  // Nothing to say when none is open. A close that fails leaves the handle open, as DOS may: a
  // later close tries again.
  [[gnu::noinline]] Outcome close() {  // one copy, however many places close a file
    if (handle_ == None) return std::nullopt;
    dos::Registers r{.ax = 0x3E00, .bx = handle_};
    if (dos::int21(r)) return dos::take_error(r);
    handle_ = None;
    return std::nullopt;
  }

 private:
  std::uint16_t handle_ = None;
};

}  // namespace korvanel
