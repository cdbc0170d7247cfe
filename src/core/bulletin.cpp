#include "bulletin.h"

#include <charconv>
#include <string_view>

#include "board.h"

namespace korvanel {

std::string bulletin_text(Count count) {
  constexpr std::string_view crlf = "\r\n";
  const bool this_year = count.form == CountForm::ThisYear;

  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, count.days).ptr;

  std::string text;
  text.reserve(128);
  text.append(" ").append(crlf);
  text.append(this_year ? " Only" : " You have");
  text.append(" ").append(digits, end).append(" ");
  text.append(this_year ? "Shopping days left till Christmas!"
                        : "days till Christmas, NEXT YEAR!!");
  text.append(crlf);
  text.append(" ").append(BoardName).append(" BBS ").append(BoardPhone).append(crlf);
  return text;
}

}  // namespace korvanel
