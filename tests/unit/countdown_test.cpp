#include "countdown.h"

#include <gtest/gtest.h>

#include <ostream>

namespace korvanel {
namespace {

using namespace std::chrono;

struct DateCase {
  year_month_day date;
  Count expected;
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << static_cast<int>(c.date.year()) << '-' << static_cast<unsigned>(c.date.month()) << '-'
      << static_cast<unsigned>(c.date.day());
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
        DateCase{2026y / December / 24, {ThisYear, 1}},
        DateCase{2026y / December / 25, {NextYear, 365}},
        DateCase{2026y / December / 26, {NextYear, 364}},
        DateCase{2026y / December / 31, {NextYear, 359}},
        DateCase{2027y / January / 1, {ThisYear, 358}},
        // A leap day between today and Christmas makes the count a day longer.
        DateCase{2027y / December / 25, {NextYear, 366}},
        DateCase{2027y / December / 31, {NextYear, 360}},
        DateCase{2028y / January / 1, {ThisYear, 359}},
        DateCase{2028y / February / 29, {ThisYear, 300}},
        DateCase{2028y / March / 1, {ThisYear, 299}}, DateCase{2027y / March / 1, {ThisYear, 299}},
        DateCase{2028y / December / 24, {ThisYear, 1}},
        // Century rules: 2100 is no leap year, 2000 was.
        DateCase{2100y / February / 28, {ThisYear, 300}},
        DateCase{2100y / March / 1, {ThisYear, 299}},
        DateCase{2000y / February / 29, {ThisYear, 300}},
        DateCase{2099y / December / 25, {NextYear, 365}},
        // The ends of the clock's range; 10000 is a leap year.
        DateCase{1970y / January / 1, {ThisYear, 358}},
        DateCase{2038y / January / 19, {ThisYear, 340}},
        DateCase{9999y / December / 25, {NextYear, 366}}));

}  // namespace
}  // namespace korvanel
