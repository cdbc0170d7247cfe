// SPDX-License-Identifier: ISC
#include "core/branding.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/program_extent.h"

namespace korvanel {

FoundRecord find_board_record(std::span<const char> image) {
  const std::string_view bytes(image.data(), image.size());
  const std::string_view mark(BoardRecordMark, sizeof BoardRecordMark);
  // The result starts as the answer for the next check to return, and is replaced as each check
  // passes; the offset is npos when there is no mark.
  FoundRecord found{RecordSearch::CutShort, bytes.find(mark), {}};
  // Asked before the mark is looked at, since a cut may have removed the mark, and the answer
  // would then be NoRecord.
  if (!is_whole_program(image)) return found;
  found.result = RecordSearch::NoRecord;
  if (found.offset == std::string_view::npos) return found;
  if (bytes.find(mark, found.offset + 1) != std::string_view::npos) {
    found.result = RecordSearch::TwoRecords;
    return found;
  }
  // The version comes first after the mark, in every layout.
  const std::size_t left = bytes.size() - found.offset;
  // A mark that ends the image has no version byte to read, and falls through to CutShort.
  if (left > sizeof BoardRecordMark &&
      static_cast<unsigned char>(bytes[found.offset + sizeof BoardRecordMark]) !=
          BoardRecordVersion) {
    found.result = RecordSearch::UnknownVersion;
    return found;
  }
  found.result = RecordSearch::CutShort;
  // The copy below reads 83 bytes from the mark, so fewer must stop here.
  if (left < sizeof(BoardRecord)) return found;
  found.result = RecordSearch::Damaged;
  std::memcpy(&found.record, bytes.data() + found.offset, sizeof(BoardRecord));
  if (problem_in(found.record) == SignOffProblem::None) found.result = RecordSearch::Found;
  return found;
}

SignOffProblem sign_off_problem(SignOff sign_off) {
  // What the record cannot hold at all; the rest is the record's own rule.
  if (sign_off.name.size() > BoardNameCapacity) return SignOffProblem::NameTooLong;
  // board_record_of copies 14 phone bytes whatever the view's size, so a shorter phone would be
  // read past its end.
  if (sign_off.phone.size() != BoardPhoneForm.size()) return SignOffProblem::PhoneNotOfForm;
  return problem_in(board_record_of(sign_off));
}

void write_board_record(std::span<char> image, std::size_t offset, SignOff sign_off) {
  const BoardRecord record = board_record_of(sign_off);
  // Nothing here checks bounds: OFFSET must come from a Found result on this same image.
  std::memcpy(image.data() + offset, &record, sizeof record);
}

}  // namespace korvanel
