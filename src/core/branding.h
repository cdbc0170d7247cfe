// SPDX-License-Identifier: ISC
// What korvanel-brand does to a program's image, with no I/O: finds its one sign-off record and
// writes a new one in its place. The image may be any platform's program: only the record's
// bytes count.
#pragma once

#include <cstddef>
#include <span>

#include "core/board_record.h"

namespace korvanel {

// CutShort: a program whose headers say it goes on past the image's end, or an image that ends
// inside its record, as a .COM cut short does (the record ends it).
enum class RecordSearch : unsigned char {
  Found,
  NoRecord,
  TwoRecords,
  UnknownVersion,
  Damaged,
  CutShort
};

struct FoundRecord {
  RecordSearch result;
  std::size_t offset;  // of the record's mark, when there is one mark
  BoardRecord record;  // a copy, whole only when Found
};

// The image's record: exactly one mark in a whole program, followed by a record of a known
// version and values the build could have written.
FoundRecord find_board_record(std::span<const char> image);

// What is wrong with values given for a record, by the record's rule.
SignOffProblem sign_off_problem(SignOff sign_off);

// Writes the record for SIGN_OFF, which must have no problem, at OFFSET.
void write_board_record(std::span<char> image, std::size_t offset, SignOff sign_off);

}  // namespace korvanel
