// The shape of a platform's failure table: which message a cause means at a kind of step.
#pragma once

#include <span>
#include <string_view>

#include "run_failure.h"

namespace korvanel {

// The kinds of step a message can depend on.
enum class Step : unsigned char { Any, Open, WriteOut, Replace };

// Causes the system reports without an error code of their own. Platform codes are positive.
inline constexpr long long NotPlainFile = -1;  // a directory, FIFO, socket or device of that name
inline constexpr long long ForeignLock = -2;   // another program holds the file under a lock
inline constexpr long long ShortWrite = -3;    // the disk took fewer bytes than were written
inline constexpr long long AnyOther = 0;       // in a row: whatever the rows before leave unlisted

struct ErrorRow {
  Step step;
  long long cause;
  std::string_view message;
};

// The message of the first row that matches the step of `op` and `cause`. The last rows of a
// table must cover every step with AnyOther.
std::string_view message_for(std::span<const ErrorRow> rows, FileOp op, long long cause);

}  // namespace korvanel
