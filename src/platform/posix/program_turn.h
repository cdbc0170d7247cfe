// SPDX-License-Identifier: ISC
// Runs of korvanel-brand on one program file take turns: each holds an exclusive advisory lock
// on the file from before it reads it to the end of the run, through its move. The lock stays
// with the old file, which the move takes the name from: a run that got it after another's move
// finds a new file under the name, and waits its turn on that one.
#pragma once

#include "descriptor.h"

namespace korvanel {

struct Turn {
  Descriptor file;  // the regular file of that name, held (where there is a lock) until closed
  bool waited_too_long = false;
};

// The turn on NAME, where it is a regular file the run may read; a name still missing after a
// few looks, or of another kind, holds nothing. A file system without such locks (NFS without its
// lock service) holds the file without one. Waits at most TurnWaitMs for another run.
inline constexpr int TurnWaitMs = 5000;
Turn wait_for_turn(const char* name);

}  // namespace korvanel
