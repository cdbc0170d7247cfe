// SPDX-License-Identifier: ISC
// The count against a second reckoning that shares nothing with it: days counted from the
// month lengths and the leap rule of the Gregorian calendar, in the date's own year however far
// it lies, where the program maps every year into one 400-year cycle through std::chrono.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/countdown.h"
#include "fuzz_input.h"

namespace {

bool is_leap(long long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned month_length(long long year, unsigned month) {
  constexpr unsigned Lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Lengths[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
}

int day_of_year(long long year, unsigned month, unsigned day) {
  int days = static_cast<int>(day);
  for (unsigned m = 1; m < month; ++m) days += static_cast<int>(month_length(year, m));
  return days;
}

korvanel::Count expected_count(const korvanel::CivilDate& date) {
  const int today = day_of_year(date.year, date.month, date.day);
  const int christmas = day_of_year(date.year, 12, 25);
  if (today < christmas) return {korvanel::CountForm::ThisYear, christmas - today};
  const int year_length = is_leap(date.year) ? 366 : 365;
  const int next = day_of_year(date.year + 1, 12, 25);
  return {korvanel::CountForm::NextYear, year_length - today + next};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvanel::fuzz::Input input(data, size);
  std::int64_t raw_year = 0;
  const std::string_view year_bytes = input.take(sizeof raw_year);
  std::memcpy(&raw_year, year_bytes.data(), year_bytes.size());
  // Any year the clock could give, and one past it for next year's Christmas to be reckoned.
  const long long year = raw_year % 1'000'000'000'000LL;
  const unsigned month = input.byte() % 12 + 1;
  const unsigned day = input.byte() % month_length(year, month) + 1;

  const korvanel::CivilDate date{year, month, day};
  const korvanel::Count count = korvanel::count_to_christmas(date);
  if (!(count == expected_count(date)) || count.days < 1 || count.days > 366) std::abort();
  return 0;
}
