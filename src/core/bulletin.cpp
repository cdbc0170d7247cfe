// SPDX-License-Identifier: ISC
#include "core/bulletin.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace korvanel {

namespace {

constexpr std::string_view ThisYearLead = " Only", NextYearLead = " You have";
constexpr std::string_view ThisYearTail = "Shopping days left till Christmas!",
                           NextYearTail = "days till Christmas, NEXT YEAR!!";
constexpr std::size_t LargestCountDigits = 3;  // 366

// A bulletin never cut: its buffer holds the longer count line, with the largest count, between
// the spacer and the longest sign-off.
constexpr std::size_t LongestBulletin =
    3 +
    std::max(ThisYearLead.size() + ThisYearTail.size(), NextYearLead.size() + NextYearTail.size()) +
    1 + LargestCountDigits + 1 + 2 + 1 + BoardNameCapacity + 5 + BoardPhoneForm.size() + 2;
static_assert(LongestBulletin <= BulletinText::capacity, "a bulletin would be cut short");

}  // namespace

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
  text.append(this_year ? ThisYearLead : NextYearLead).append(" ").append(number).append(" ");
  text.append(this_year ? ThisYearTail : NextYearTail);
  text.append(crlf);
  text.append(" ").append(sign_off.name).append(" BBS ").append(sign_off.phone).append(crlf);
}

}  // namespace korvanel
