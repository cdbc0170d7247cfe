// SPDX-License-Identifier: ISC
#include "core/bulletin.h"

#include <charconv>
#include <string_view>

namespace korvanel {

void write_bulletin_text(BulletinText& text, Count count, const BoardRecord& record) {
  const SignOff sign_off = sign_off_of(record);
  constexpr std::string_view crlf = "\r\n";
  const bool this_year = count.form == CountForm::ThisYear;

  // Room for any int; the count is 1 to 366.
  char digits[12];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, count.days);
  const std::string_view number(digits,
                                error == std::errc{} ? static_cast<std::size_t>(end - digits) : 0u);

  text.clear();
  text.append(" ").append(crlf);
  text.append(this_year ? " Only" : " You have").append(" ").append(number).append(" ");
  text.append(this_year ? "Shopping days left till Christmas!"
                        : "days till Christmas, NEXT YEAR!!");
  text.append(crlf);
  text.append(" ").append(sign_off.name).append(" BBS ").append(sign_off.phone).append(crlf);
}

}  // namespace korvanel
