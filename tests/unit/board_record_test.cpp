// SPDX-License-Identifier: ISC
#include "core/board_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/branding.h"

namespace korvanel {
namespace {

// The rule the build settings' check and korvanel-brand share (the CMake side:
// board_settings_test.cmake, with the same cases).
TEST(SignOffRule, TakesPrintableNamesThatFitAndPhonesOfTheForm) {
  // Built from the constant, so that this name and the same name with one more x stand on either
  // side of the limit whatever the capacity is.
  const std::string longest(BoardNameCapacity, 'x');
  // The name is a std::string and not a C string so that the case with a zero byte keeps all 4 of
  // its bytes. Several cases sit just past an edge: 0x7F is one above '~', the last printable
  // character, and '/' is one below '0'.
  const struct {
    std::string name, phone;
    SignOffProblem problem;
  } cases[] = {
      {"Hollyhock Lane", "(802) 555-0143", SignOffProblem::None},
      {R"(Jack's "Hat" \ Rack\)", "(802) 555-0143", SignOffProblem::None},
      {" -=~ ", "(000) 000-0000", SignOffProblem::None},
      {longest, "(802) 555-0143", SignOffProblem::None},
      {"", "(802) 555-0143", SignOffProblem::EmptyName},
      {longest + "x", "(802) 555-0143", SignOffProblem::NameTooLong},
      {"Tab\tBoard", "(802) 555-0143", SignOffProblem::NameNotPrintable},
      {"Caf\xC3\xA9", "(802) 555-0143", SignOffProblem::NameNotPrintable},
      {"Del\x7F", "(802) 555-0143", SignOffProblem::NameNotPrintable},
      {std::string("Nul\0", 4), "(802) 555-0143", SignOffProblem::NameNotPrintable},
      {"Board", "", SignOffProblem::PhoneNotOfForm},
      {"Board", "802 555-0143", SignOffProblem::PhoneNotOfForm},
      {"Board", "(802)555-0143", SignOffProblem::PhoneNotOfForm},
      {"Board", "(802) 555-014", SignOffProblem::PhoneNotOfForm},
      {"Board", "(802) 555-01433", SignOffProblem::PhoneNotOfForm},
      {"Board", "(80a) 555-0143", SignOffProblem::PhoneNotOfForm},
      {"Board", "(802) 555-014/", SignOffProblem::PhoneNotOfForm},
      {"Board", "(802)  555-0143", SignOffProblem::PhoneNotOfForm},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT line, so a failure is told apart only by this trace.
    SCOPED_TRACE(c.name + "|" + c.phone);
    EXPECT_EQ(sign_off_problem({c.name, c.phone}), c.problem);
  }
}

// A record broken after the build, by a tool or by hand, is never read as a sign-off.
TEST(BoardRecord, ABrokenRecordHasAProblem) {
  // The damage below counts on this name's 15 bytes: a length of 16 takes in the byte at index 15,
  // and name[20] lies beyond the name, where the record must hold nothing.
  const BoardRecord good = board_record_of({"Northern Lights", "(907) 555-0172"});
  // Stops the test here if the undamaged record already has a problem, since the cases could then
  // prove nothing.
  ASSERT_EQ(problem_in(good), SignOffProblem::None);
  EXPECT_EQ(sign_off_of(good).name, "Northern Lights");
  EXPECT_EQ(sign_off_of(good).phone, "(907) 555-0172");

  // Each case makes a single change, so the problem reported can come from that alone. A length of
  // 60 is one more than the longest name, and phone[13] is the last of the phone's 14 characters.
  const struct {
    const char* what;
    void (*damage)(BoardRecord&);
    SignOffProblem problem;
  } cases[] = {
      {"a later version", [](BoardRecord& r) { r.version = 2; }, SignOffProblem::UnknownLayout},
      {"no name", [](BoardRecord& r) { r.name_length = 0; }, SignOffProblem::EmptyName},
      {"a length past the name", [](BoardRecord& r) { r.name_length = 16; },
       SignOffProblem::NameNotPrintable},
      {"a length past the record", [](BoardRecord& r) { r.name_length = 60; },
       SignOffProblem::NameTooLong},
      {"a byte after the name", [](BoardRecord& r) { r.name[20] = 'x'; },
       SignOffProblem::NameNotPrintable},
      {"a control byte in the name", [](BoardRecord& r) { r.name[3] = '\n'; },
       SignOffProblem::NameNotPrintable},
      {"a letter in the phone", [](BoardRecord& r) { r.phone[13] = 'O'; },
       SignOffProblem::PhoneNotOfForm},
      {"a zeroed phone", [](BoardRecord& r) { std::memset(r.phone, 0, sizeof r.phone); },
       SignOffProblem::PhoneNotOfForm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy each time keeps one case's damage out of the next.
    BoardRecord record = good;
    c.damage(record);
    EXPECT_EQ(problem_in(record), c.problem);
  }
}

// Lays the record's raw bytes after AT filler bytes and puts 40 zero bytes behind it, so the
// record's offset is exactly AT and it does not end with the file.
std::string image_with(const BoardRecord& record, std::size_t at) {
  std::string image(at, '\x90');
  image.append(reinterpret_cast<const char*>(&record), sizeof record);
  return image.append(40, '\0');
}

TEST(FindBoardRecord, FindsExactlyOneGoodRecord) {
  const BoardRecord record = board_record_of({"Hollyhock Lane", "(802) 555-0143"});
  std::string image = image_with(record, 1000);
  const FoundRecord found = find_board_record(image);
  // The offset is used for the write below, so the test must not go on without a found record.
  ASSERT_EQ(found.result, RecordSearch::Found);
  EXPECT_EQ(found.offset, 1000u);

  // The new name is one character longer than the old, 15 against 14, yet the image must keep its
  // size because the record is overwritten in place.
  write_board_record(image, found.offset, {"Northern Lights", "(907) 555-0172"});
  EXPECT_EQ(image.size(), 1000 + sizeof record + 40);
  EXPECT_EQ(sign_off_of(find_board_record(image).record).name, "Northern Lights");
  EXPECT_EQ(image.substr(0, 1000), std::string(1000, '\x90'));
}

TEST(FindBoardRecord, RefusesAnythingButOneGoodRecord) {
  const BoardRecord record = board_record_of({"Hollyhock Lane", "(802) 555-0143"});
  // Only the version differs and the mark stays, so the search must tell a layout it does not know
  // from damage.
  BoardRecord later = record;
  later.version = 2;
  BoardRecord damaged = record;
  damaged.phone[0] = 'x';
  // The record starts at 16, so the cut cases keep 16 + n bytes to leave its first n: 40 ends
  // inside the record, 8 leaves the mark alone. Two images end to end give two marks.
  const std::string whole = image_with(record, 16);
  const struct {
    const char* what;
    std::string image;
    RecordSearch result;
  } cases[] = {
      {"no mark", std::string(4096, 'K'), RecordSearch::NoRecord},
      {"an empty file", "", RecordSearch::NoRecord},
      {"two records", whole + whole, RecordSearch::TwoRecords},
      {"a later version", image_with(later, 16), RecordSearch::UnknownVersion},
      {"a damaged record", image_with(damaged, 16), RecordSearch::Damaged},
      {"a record cut off by the file's end", whole.substr(0, 16 + 40), RecordSearch::CutShort},
      {"a mark alone at the end", whole.substr(0, 16 + 8), RecordSearch::CutShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(find_board_record(c.image).result, c.result);
  }
}

}  // namespace
}  // namespace korvanel
