// SPDX-License-Identifier: ISC
#include "bulletin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "board.h"

namespace korvanel {
namespace {

std::string sign_off() {
  return std::string(" ").append(BoardName).append(" BBS ").append(BoardPhone);
}

struct LineCase {
  Count count;
  std::string count_line;  // without its CR LF
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.count_line; }

class BulletinText : public testing::TestWithParam<LineCase> {};

TEST_P(BulletinText, IsThreeCrLfLines) {
  const auto& [count, line] = GetParam();
  EXPECT_EQ(bulletin_text(count).view(), " \r\n" + line + "\r\n" + sign_off() + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BulletinText,
    testing::Values(
        // "days" stays plural for a single day.
        LineCase{{CountForm::ThisYear, 1}, " Only 1 Shopping days left till Christmas!"},
        LineCase{{CountForm::ThisYear, 12}, " Only 12 Shopping days left till Christmas!"},
        LineCase{{CountForm::ThisYear, 358}, " Only 358 Shopping days left till Christmas!"},
        LineCase{{CountForm::NextYear, 359}, " You have 359 days till Christmas, NEXT YEAR!!"},
        LineCase{{CountForm::NextYear, 365}, " You have 365 days till Christmas, NEXT YEAR!!"},
        LineCase{{CountForm::NextYear, 366}, " You have 366 days till Christmas, NEXT YEAR!!"}));

TEST(BulletinText, CountLineLengthsWithCrLf) {
  const auto count_line_length = [](Count count) {
    const std::string text(bulletin_text(count).view());
    const auto first = text.find("\r\n") + 2;
    return text.find("\r\n", first) + 2 - first;
  };
  EXPECT_EQ(count_line_length({CountForm::ThisYear, 9}), 44u);
  EXPECT_EQ(count_line_length({CountForm::ThisYear, 12}), 45u);
  EXPECT_EQ(count_line_length({CountForm::ThisYear, 100}), 46u);
  EXPECT_EQ(count_line_length({CountForm::NextYear, 365}), 48u);
}

TEST(BulletinText, HoldsNoControlBytesButItsThreeLineEnds) {
  const std::string text(bulletin_text({CountForm::NextYear, 364}).view());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return (c < 0x20 && c != '\r' && c != '\n') || c >= 0x7F;
  }));
  EXPECT_TRUE(text.ends_with("\r\n"));
}

}  // namespace
}  // namespace korvanel
