// SPDX-License-Identifier: ISC
#include "core/board_record.h"

#include <cstddef>

namespace korvanel {

// One pass over the name and the phone, which follow each other: every run of KORVANEL.COM makes
// it, so it is kept small.
SignOffProblem problem_in(const BoardRecord& record) {
  static_assert(offsetof(BoardRecord, phone) == offsetof(BoardRecord, name) + BoardNameCapacity);
  if (record.version != BoardRecordVersion) return SignOffProblem::UnknownLayout;
  const unsigned char length = record.name_length;
  if (length == 0) return SignOffProblem::EmptyName;
  if (length > BoardNameCapacity) return SignOffProblem::NameTooLong;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record) + offsetof(BoardRecord, name);
  for (unsigned char i = 0; i < BoardNameCapacity + BoardPhoneForm.size(); ++i) {  // 16-bit code
    const unsigned char c = bytes[i];
    if (i < length) {
      if (c < ' ' || c > '~') return SignOffProblem::NameNotPrintable;
    } else if (i < BoardNameCapacity) {
      if (c != 0) return SignOffProblem::NameNotPrintable;
    } else if (const char form = BoardPhoneForm[i - BoardNameCapacity];
               form == 'd' ? c < '0' || c > '9' : c != form) {
      return SignOffProblem::PhoneNotOfForm;
    }
  }
  return SignOffProblem::None;
}

}  // namespace korvanel
