// SPDX-License-Identifier: ISC
// The shape of a platform's failure table: which message a cause means at a kind of step.
#pragma once

#include <span>
#include <string_view>

#include "run_failure.h"

namespace korvanel {

// The kinds of step a message can depend on.
enum class Step : unsigned char { Any, Open, WriteOut, Replace };

// The kind of step each operation is.
Step step_of(FileOp op);

// Causes the system reports without an error code of their own. Platform codes are positive.
inline constexpr Cause NotPlainFile = -1;  // a directory, FIFO, socket or device of that name
inline constexpr Cause ForeignLock = -2;   // another program holds the file under a lock
inline constexpr Cause ShortWrite = -3;    // the disk took fewer bytes than were written
inline constexpr Cause ProtectedDirectory =
    -4;  // append-only or immutable: a file made there stays
// A hidden or system file of the bulletin's name (Windows, DOS): the board's old delete never saw
// one.
inline constexpr Cause HiddenOrSystemFile = -5;

struct ErrorRow {
  Step step;  // Step::Any: at every step
  Cause cause;
  std::string_view message;
};

// The message of the first row that matches the step of `op` and `cause`. The shared causes
// above read the same on every platform, and so does a cause that no row lists: it gets the
// step's own message.
std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, Cause cause);

}  // namespace korvanel
