// SPDX-License-Identifier: ISC
// The time that only goes forward, in milliseconds, for the tool's bounded waits: a clock set
// back or forward while it waits moves none of its deadlines.
#pragma once

#include <time.h>

namespace korvanel {

inline long long monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

}  // namespace korvanel
