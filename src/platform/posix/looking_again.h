// SPDX-License-Identifier: ISC
// A name that another run is renaming over may be missing for a moment on a FUSE or network file
// system, at a first look or between two calls of one: the tool's looks are looked again by the
// rule korvanel's inspection follows (look_again).
#pragma once

#include "replace_steps.h"  // look_again

namespace korvanel {

// What LOOK found, looked for again while it says that its name was missing (`missing`), as
// often as look_again allows; the last look's answer is believed.
template <typename Look>
auto look_again_while_missing(Look&& look) {
  for (int looks = 0;;) {
    bool missing = false;
    auto found = look(missing);
    if (!missing || !look_again(looks)) return found;
  }
}

}  // namespace korvanel
