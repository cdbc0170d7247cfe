// SPDX-License-Identifier: ISC
// The sign-off as data: one record of fixed size in the program's image, which the build fills
// and korvanel-brand rewrites in a built program. The mark lets the tool find it; the version
// keeps a later layout from being misread.
#pragma once

#include <algorithm>

#include "core/sign_off.h"

namespace korvanel {

inline constexpr char BoardRecordMark[8] = {'K', 'v', 'B', 'o', 'a', 'r', 'd', '\x1A'};
inline constexpr unsigned char BoardRecordVersion = 1;

// Version 1. Every byte past the name is zero, so that a record is the same for the same values.
struct BoardRecord {
  char mark[sizeof BoardRecordMark];
  unsigned char version;
  unsigned char name_length;
  char name[BoardNameCapacity];
  char phone[BoardPhoneForm.size()];
};
static_assert(sizeof(BoardRecord) == 8 + 2 + 59 + 14, "the layout of version 1 is fixed");

// The record for SIGN_OFF, whose name fits and whose phone has the form's length.
constexpr BoardRecord board_record_of(SignOff sign_off) {
  BoardRecord record{};
  std::copy_n(BoardRecordMark, sizeof record.mark, record.mark);
  record.version = BoardRecordVersion;
  record.name_length = static_cast<unsigned char>(sign_off.name.size());
  std::copy_n(sign_off.name.data(), sign_off.name.size(), record.name);
  std::copy_n(sign_off.phone.data(), sizeof record.phone, record.phone);
  return record;
}

// The rule, written once: what is wrong with the record's values, if anything; bytes past the
// name that are not zero count as an unprintable name. The mark is not looked at: it is there
// for the tool, and the program must not hold a second copy of it.
SignOffProblem problem_in(const BoardRecord& record);

// The values of a record with no problem.
constexpr SignOff sign_off_of(const BoardRecord& record) {
  return {{record.name, record.name_length}, {record.phone, sizeof record.phone}};
}

// This program's own record.
extern const BoardRecord board_record;

}  // namespace korvanel
