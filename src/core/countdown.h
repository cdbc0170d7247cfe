// The one count the bulletin reports: shopping days left until Christmas, or, from Christmas
// Day on, the days until next year's Christmas.
#pragma once

#include <chrono>

namespace korvanel {

enum class CountForm { ThisYear, NextYear };

struct Count {
  CountForm form;
  int days;  // 1 to 366: a year that holds 29 February is a day longer

  friend bool operator==(const Count&, const Count&) = default;
};

inline constexpr std::chrono::month_day ChristmasDay{std::chrono::December, std::chrono::day{25}};

// Christmas Day itself already counts towards next year.
constexpr Count count_to_christmas(std::chrono::year_month_day today) {
  using std::chrono::sys_days;
  const sys_days now{today};
  const sys_days this_christmas{today.year() / ChristmasDay};
  if (now < this_christmas) {
    return {CountForm::ThisYear, static_cast<int>((this_christmas - now).count())};
  }
  const sys_days next_christmas{(today.year() + std::chrono::years{1}) / ChristmasDay};
  return {CountForm::NextYear, static_cast<int>((next_christmas - now).count())};
}

}  // namespace korvanel
