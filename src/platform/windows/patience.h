// SPDX-License-Identifier: ISC
// How long the run waits for other programs that hold the bulletin.
#pragma once

#include <windows.h>

#include <cstddef>
#include <iterator>

namespace korvanel {

// A board shows its display file for a moment only: the check's open or the move that meets it
// open is tried again, for a little over five seconds in all in a run, the check and the move
// drawing on the one allowance.
class Patience {
 public:
  // Waits before another try, if `error` is worth one and the allowance is not spent.
  bool wait_after(DWORD error) {
    const bool worth = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                       error == ERROR_LOCK_VIOLATION;
    if (!worth || next_ == std::size(delays_)) return false;
    Sleep(delays_[next_++]);
    return true;
  }

 private:
  static constexpr DWORD delays_[] = {50, 100, 200, 400, 800, 1000, 1000, 1000, 1000};
  std::size_t next_ = 0;
};

}  // namespace korvanel
