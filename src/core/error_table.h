// SPDX-License-Identifier: ISC
// The shape of a platform's failure table: which message a cause means at a kind of step.
#pragma once

#include <span>
#include <string_view>

#include "core/run_failure.h"

namespace korvanel {

// The kinds of step a message can depend on.
enum class Step : unsigned char { Any, Open, WriteOut, Replace };

// The kind of step each operation is.
Step step_of(FileOp op);

struct ErrorRow {
  Step step;  // Step::Any: at every step
  Cause cause;
  std::string_view message;
};

// The message of the first row that matches the step of `op` and `cause`. The causes every
// platform shares (run_failure.h) read the same on every platform, and so does a cause that no
// row lists: it gets the step's own message.
std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, Cause cause);

}  // namespace korvanel
