// SPDX-License-Identifier: ISC
#include "core/bulletin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace korvanel {
namespace {

// This has to stand above the fixture of the same name: here BulletinText is still the core's text
// buffer, while further down in this namespace it means the test class. The result is a string of
// its own, as the buffer ends with the call.
std::string bulletin_text(Count count, SignOff sign_off = {"Hollyhock Lane", "(802) 555-0143"}) {
  BulletinText text;
  write_bulletin_text(text, count, board_record_of(sign_off));
  return std::string(text.view());
}

struct LineCase {
  Count count;
  std::string count_line;  // without its CR LF
};

// GoogleTest finds this by the argument's type, so a failed case is shown by its line, not as raw
// bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.count_line; }

class BulletinText : public testing::TestWithParam<LineCase> {};

TEST_P(BulletinText, IsThreeCrLfLines) {
  const auto& [count, line] = GetParam();
  EXPECT_EQ(bulletin_text(count), " \r\n" + line + "\r\n Hollyhock Lane BBS (802) 555-0143\r\n");
}

// The form alone picks the wording and the number is only set into it: 358 and 359 are neighbours,
// yet read differently because their forms differ.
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
    const std::string text(bulletin_text(count));
    // The first line is a lone space, so its CR LF is at 1 and the count line starts at 3. For 9
    // days the next CR LF is at 45, and 45 + 2 - 3 gives 44.
    const auto first = text.find("\r\n") + 2;
    return text.find("\r\n", first) + 2 - first;
  };
  EXPECT_EQ(count_line_length({CountForm::ThisYear, 9}), 44u);
  EXPECT_EQ(count_line_length({CountForm::ThisYear, 12}), 45u);
  EXPECT_EQ(count_line_length({CountForm::ThisYear, 100}), 46u);
  EXPECT_EQ(count_line_length({CountForm::NextYear, 365}), 48u);
}

TEST(BulletinText, HoldsNoControlBytesButItsThreeLineEnds) {
  const std::string text(bulletin_text({CountForm::NextYear, 364}));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return (c < 0x20 && c != '\r' && c != '\n') || c >= 0x7F;
  }));
  EXPECT_TRUE(text.ends_with("\r\n"));
}

// The longest name the record holds reaches the bulletin whole, on a line of 79 columns.
TEST(BulletinText, HoldsTheLongestSignOffWhole) {
  const std::string name(BoardNameCapacity, 'N');
  const std::string text = bulletin_text({CountForm::NextYear, 366}, {name, "(907) 555-0172"});
  const std::string last_line = " " + name + " BBS (907) 555-0172\r\n";
  EXPECT_TRUE(text.ends_with(last_line));
  // Ties the capacity to the screen's width: 1 space, 59 for the name, 5 for " BBS " and 14 for
  // the phone make 79, then CR LF. A larger capacity fails here.
  EXPECT_EQ(last_line.size(), 79u + 2u);
}

}  // namespace
}  // namespace korvanel
