#include "run_failure.h"

namespace korvanel {

std::string location_of(FileOp op) {
  constexpr char hex[] = "0123456789ABCDEF";
  // Operations sit 0x10 apart from 0x0010 on, in the order of FileOp.
  const unsigned offset = 0x10u * (static_cast<unsigned>(op) + 1u);
  std::string text = "0C5A:";
  for (int shift = 12; shift >= 0; shift -= 4) text += hex[(offset >> shift) & 0xFu];
  return text;
}

std::string report_text(const RunFailure& failure) {
  std::string text;
  text.reserve(80);
  text.append("\r\n").append(failure.message).append(" in ").append("module ").append(ModuleName);
  text.append(" at address ").append(location_of(failure.op)).append("\r\n");
  return text;
}

}  // namespace korvanel
