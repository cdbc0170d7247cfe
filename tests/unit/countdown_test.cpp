// SPDX-License-Identifier: ISC
#include "core/countdown.h"

#include <gtest/gtest.h>

#include <ostream>

namespace korvanel {
namespace {

struct DateCase {
  CivilDate date;
  Count expected;
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << c.date.year << '-' << c.date.month << '-' << c.date.day;
}

class CountToChristmas : public testing::TestWithParam<DateCase> {};

TEST_P(CountToChristmas, CountsTrueDays) {
  EXPECT_EQ(count_to_christmas(GetParam().date), GetParam().expected);
}

constexpr auto ThisYear = CountForm::ThisYear;
constexpr auto NextYear = CountForm::NextYear;

INSTANTIATE_TEST_SUITE_P(
    Dates, CountToChristmas,
    testing::Values(
        // Around Christmas: the eve is the last shopping day, the day itself counts to next year.
        DateCase{{2026, 12, 24}, {ThisYear, 1}}, DateCase{{2026, 12, 25}, {NextYear, 365}},
        DateCase{{2026, 12, 26}, {NextYear, 364}}, DateCase{{2026, 12, 31}, {NextYear, 359}},
        DateCase{{2027, 1, 1}, {ThisYear, 358}},
        // A leap day between today and Christmas makes the count a day longer.
        DateCase{{2027, 12, 25}, {NextYear, 366}}, DateCase{{2027, 12, 31}, {NextYear, 360}},
        DateCase{{2028, 1, 1}, {ThisYear, 359}}, DateCase{{2028, 2, 29}, {ThisYear, 300}},
        DateCase{{2028, 3, 1}, {ThisYear, 299}}, DateCase{{2027, 3, 1}, {ThisYear, 299}},
        DateCase{{2028, 12, 24}, {ThisYear, 1}},
        // Century rules: 2100 is no leap year, 2000 was.
        DateCase{{2100, 2, 28}, {ThisYear, 300}}, DateCase{{2100, 3, 1}, {ThisYear, 299}},
        DateCase{{2000, 2, 29}, {ThisYear, 300}}, DateCase{{2099, 12, 25}, {NextYear, 365}},
        // Any year the clock can give: 10000 and 32768 are leap years, 32900 is not, and years
        // far past what std::chrono holds, or before year 1, reckon the same.
        DateCase{{1970, 1, 1}, {ThisYear, 358}}, DateCase{{2038, 1, 19}, {ThisYear, 340}},
        DateCase{{9999, 12, 25}, {NextYear, 366}}, DateCase{{32767, 12, 25}, {NextYear, 366}},
        DateCase{{32768, 2, 29}, {ThisYear, 300}}, DateCase{{32899, 12, 25}, {NextYear, 365}},
        DateCase{{292277026596, 12, 4}, {ThisYear, 21}}, DateCase{{-1, 12, 25}, {NextYear, 366}},
        DateCase{{-100, 12, 31}, {NextYear, 359}}));

}  // namespace
}  // namespace korvanel
