// SPDX-License-Identifier: ISC
// A name that is missing for a moment: on a FUSE or network file system another run's rename is
// not atomic to a lookup, so a name may be gone between two calls. The bulletin's inspection and
// the new file's creation look again before they believe it.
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

}  // namespace korvanel
