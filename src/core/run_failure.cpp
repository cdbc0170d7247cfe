// SPDX-License-Identifier: ISC
#include "core/run_failure.h"

#include <algorithm>

#include "core/messages.h"

namespace korvanel {

namespace {

constexpr std::string_view Opening = "\r\n", Middle = " in module ", AtAddress = " at address ",
                           Closing = "\r\n";

// A report never cut: its buffer holds the longest text with everything around it.
constexpr std::size_t longest_report() {
  std::size_t longest = 0;
  // The longest text is "Path/File access error" with 22 characters, so the sum below is 2 + 22 +
  // 11 + 8 + 12 + 9 + 2 = 66.
  for (const std::string_view text : message::Reported) longest = std::max(longest, text.size());
  return Opening.size() + longest + Middle.size() + ModuleName.size() + AtAddress.size() + 9 +
         Closing.size();
}
static_assert(longest_report() <= RunText::capacity, "a report would be cut short");

}  // namespace

FixedText<9> location_of(FileOp op) {
  constexpr char hex[] = "0123456789ABCDEF";
  const auto offset = static_cast<unsigned>(op);
  FixedText<9> text;
  text.append("0C5A:");
  // Takes the high digit first and keeps leading zeros: MoveTemporary, 0x0090, gives 0, 0, 9, 0
  // and so "0C5A:0090".
  for (int shift = 12; shift >= 0; shift -= 4) text.append({&hex[(offset >> shift) & 0xFu], 1});
  return text;
}

RunText report_text(const RunFailure& failure) {
  RunText text;
  text.append(Opening).append(failure.message).append(Middle).append(ModuleName);
  // The view points into a temporary that lives to the end of this statement; append copies its
  // bytes before then.
  text.append(AtAddress).append(location_of(failure.op).view()).append(Closing);
  return text;
}

}  // namespace korvanel
