// SPDX-License-Identifier: ISC
#include "looking_again.h"

#include <time.h>

namespace korvanel {

bool look_again(int& looks) {
  if (looks == LooksAgain) return false;
  // Uncapped, a `looks` of 10 would give 1'024'000'000 ns, over the limit for tv_nsec, and
  // nanosleep would fail without pausing.
  const timespec pause{0, 1'000'000L << (looks < 4 ? looks : 4)};
  nanosleep(&pause, nullptr);
  ++looks;
  return true;
}

}  // namespace korvanel
