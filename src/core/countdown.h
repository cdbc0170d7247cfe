// SPDX-License-Identifier: ISC
// The one count the bulletin reports: shopping days left until Christmas, or, from Christmas
// Day on, the days until next year's Christmas.
#pragma once

#include <chrono>

namespace korvanel {

// A date of the Gregorian calendar, in any year the clock can give.
struct CivilDate {
  long long year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

enum class CountForm { ThisYear, NextYear };

struct Count {
  CountForm form;
  int days;  // 1 to 366: a year that holds 29 February is a day longer

  friend bool operator==(const Count&, const Count&) = default;
};

inline constexpr std::chrono::month_day ChristmasDay{std::chrono::December, std::chrono::day{25}};

// Christmas Day itself already counts towards next year.
constexpr Count count_to_christmas(CivilDate today) {
  using namespace std::chrono;
  // The calendar repeats every 400 years, so any year counts as its match in 2000 to 2399, well
  // inside the years std::chrono can hold.
  const int cycle_year = 2000 + static_cast<int>((today.year % 400 + 400) % 400);
  const year_month_day date{year{cycle_year}, month{today.month}, day{today.day}};
  const sys_days now{date};
  const sys_days this_christmas{date.year() / ChristmasDay};
  if (now < this_christmas) {
    return {CountForm::ThisYear, static_cast<int>((this_christmas - now).count())};
  }
  const sys_days next_christmas{(date.year() + years{1}) / ChristmasDay};
  return {CountForm::NextYear, static_cast<int>((next_christmas - now).count())};
}

}  // namespace korvanel
