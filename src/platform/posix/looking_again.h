// SPDX-License-Identifier: ISC
// A name that another run is renaming over may be missing for a moment on a FUSE or network file
// system, at a first look or between two calls of one: both programs' inspections look again
// before they believe it gone.
#pragma once

#include <utility>

#include "replace_steps.h"  // LooksAgain, pause_before_looking_again

namespace korvanel {

// What LOOK found, looked for again while it says that its name was missing (`missing`), at
// most LooksAgain times, a little later each time; the last look's answer is believed.
template <typename Look>
auto look_again_while_missing(Look&& look) {
  for (int again = 0;; ++again) {
    bool missing = false;
    auto found = look(missing);
    if (!missing || again == LooksAgain) return found;
    pause_before_looking_again(again);
  }
}

}  // namespace korvanel
