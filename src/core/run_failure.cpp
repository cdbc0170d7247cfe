// SPDX-License-Identifier: ISC
#include "core/run_failure.h"

namespace korvanel {

FixedText<9> location_of(FileOp op) {
  constexpr char hex[] = "0123456789ABCDEF";
  const auto offset = static_cast<unsigned>(op);
  FixedText<9> text;
  text.append("0C5A:");
  for (int shift = 12; shift >= 0; shift -= 4) text.append({&hex[(offset >> shift) & 0xFu], 1});
  return text;
}

RunText report_text(const RunFailure& failure) {
  RunText text;
  text.append("\r\n").append(failure.message).append(" in ").append("module ").append(ModuleName);
  text.append(" at address ").append(location_of(failure.op).view()).append("\r\n");
  return text;
}

}  // namespace korvanel
