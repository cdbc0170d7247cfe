// SPDX-License-Identifier: ISC
#include "core/countdown.h"

#include <gtest/gtest.h>

#include <ostream>

namespace korvanel {
namespace {

struct DateCase {
  CivilDate date;
  Count by_hand;
  Count reckoned;  // by the tests' own reckoning, which the other suites hold bulletins to
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << c.date.year << '-' << c.date.month << '-' << c.date.day;
}

// The edge dates of every suite (e2e/bulletin_cases.py).
constexpr DateCase edge_dates[] = {
#include "edge_dates.inc"
};

class CountToChristmas : public testing::TestWithParam<DateCase> {};

TEST_P(CountToChristmas, CountsTrueDays) {
  EXPECT_EQ(count_to_christmas(GetParam().date), GetParam().by_hand);
  EXPECT_EQ(GetParam().reckoned, GetParam().by_hand);
}

INSTANTIATE_TEST_SUITE_P(Dates, CountToChristmas, testing::ValuesIn(edge_dates));

}  // namespace
}  // namespace korvanel
