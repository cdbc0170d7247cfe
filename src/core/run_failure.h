// SPDX-License-Identifier: ISC
// The run's failure and the one-line report that ends it (its parts, fault.h, both programs
// share).
#pragma once

#include <string_view>

#include "core/fault.h"
#include "core/fixed_text.h"

namespace korvanel {

struct RunFailure {
  std::string_view message;  // one of the texts in messages.h
  FileOp op;
};

inline constexpr std::string_view ModuleName = "KORVANEL";

// "XXXX:YYYY": a constant group, then the operation's own. The same in every run, and never a
// real address, which would give the memory layout away.
FixedText<9> location_of(FileOp op);

// CR LF, "<message> in module KORVANEL at address XXXX:YYYY", CR LF.
RunText report_text(const RunFailure& failure);

}  // namespace korvanel
