// SPDX-License-Identifier: ISC
// Branding as korvanel-brand does it, over any image: the record is found or refused, and a
// record found and rewritten reads back as the values written (or, where it lay over a
// program's headers, the image is then refused as not whole), with no byte outside it changed.
// The values come from the front of the input: a length, the name, the phone; the image is the
// rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/branding.h"
#include "core/program_extent.h"
#include "fuzz_input.h"

namespace {

using namespace korvanel;

void check(bool holds) {
  if (!holds) std::abort();
}

std::size_t marks_in(std::span<const char> image) {
  const std::string_view bytes(image.data(), image.size());
  const std::string_view mark(BoardRecordMark, sizeof BoardRecordMark);
  std::size_t count = 0;
  for (auto at = bytes.find(mark); at != std::string_view::npos; at = bytes.find(mark, at + 1)) {
    ++count;
  }
  return count;
}

// Whether a record found in IMAGE is its only one, and one the build could have written there.
void check_found(std::span<const char> image, const FoundRecord& found) {
  check(marks_in(image) == 1);
  check(found.offset + sizeof(BoardRecord) <= image.size());
  check(std::memcmp(image.data() + found.offset, &found.record, sizeof found.record) == 0);
  check(problem_in(found.record) == SignOffProblem::None);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view name = input.take(input.byte() % (BoardNameCapacity + 2));
  const std::string_view phone = input.take(BoardPhoneForm.size());
  SignOff values{name, phone};
  if (sign_off_problem(values) != SignOffProblem::None) values = {"Fuzz Lane", "(802) 555-0100"};

  const std::vector<char> before(input.rest().begin(), input.rest().end());
  const FoundRecord found = find_board_record(before);
  if (found.result != RecordSearch::Found) return 0;
  check_found(before, found);

  std::vector<char> after = before;
  write_board_record(after, found.offset, values);
  const FoundRecord again = find_board_record(after);
  check(again.offset == found.offset);
  if (is_whole_program(after)) {
    check(again.result == RecordSearch::Found);
    check_found(after, again);
    const SignOff shown = sign_off_of(again.record);
    check(shown.name == values.name && shown.phone == values.phone);
  } else {
    // Only a record that lies over the headers themselves can change what they say; the build
    // puts it among the program's data, but an image from elsewhere may place it anywhere.
    check(again.result == RecordSearch::CutShort);
  }
  for (std::size_t i = 0; i < after.size(); ++i) {
    const bool in_record = i >= found.offset && i < found.offset + sizeof(BoardRecord);
    check(in_record || after[i] == before[i]);
  }
  return 0;
}
