// SPDX-License-Identifier: ISC
// The shape of a platform's failure table: which message a cause means in a phase of the replace.
#pragma once

#include <span>
#include <string_view>

#include "core/fault.h"

namespace korvanel {

// The phases of a replace a message can depend on: opening, writing out and the rename.
enum class Phase : unsigned char { Any, Open, WriteOut, Replace };

// The phase each operation belongs to.
Phase phase_of(FileOp op);

struct ErrorRow {
  Phase phase;  // Phase::Any: in every phase
  Cause cause;
  std::string_view message;
};

// The message of the first row that matches the phase of `op` and `cause`. The causes every
// platform shares (fault.h) read the same on every platform, and so does a cause that no
// row lists: it gets the phase's own message.
std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, Cause cause);

}  // namespace korvanel
