// SPDX-License-Identifier: ISC
// A name that is missing for a moment: on a FUSE or network file system another run's rename is
// not atomic to a lookup, so a name may be gone between two calls. The bulletin's inspection, the
// new file's creation and korvanel-brand's looks at a program look again before they believe it.
#pragma once

namespace korvanel {

// How many times a name that is missing is looked for again before it is believed gone, and the
// pause before each look: 1 ms, then twice the one before up to 16 ms, 143 ms in all. Each look
// may meet another rename of a crowd of runs on a loaded machine, so there are many; a first
// run, which finds none, waits them all.
inline constexpr int LooksAgain = 12;

// The one rule for every such look: false once `looks` have all been taken, else a pause before
// the next, counted in `looks`.
bool look_again(int& looks);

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
