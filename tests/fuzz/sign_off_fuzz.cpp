// SPDX-License-Identifier: ISC
// The sign-off rule against its words, written here a second time: a name of 1 to 59 printable
// ASCII characters, a phone of the form (ddd) ddd-dddd. Values that pass make a record that
// passes and gives them back.
#include <cstdint>
#include <cstdlib>

#include "core/board_record.h"
#include "core/branding.h"
#include "fuzz_input.h"

namespace {

using namespace korvanel;

bool printable(std::string_view text) {
  for (const char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

bool phone_of_form(std::string_view phone) {
  constexpr std::string_view Form = "(ddd) ddd-dddd";
  if (phone.size() != Form.size()) return false;
  for (std::size_t i = 0; i < Form.size(); ++i) {
    const bool digit = phone[i] >= '0' && phone[i] <= '9';
    if (Form[i] == 'd' ? !digit : phone[i] != Form[i]) return false;
  }
  return true;
}

// Whether PROBLEM is a true account of the values: none only when both are right, and each
// problem named only where it is there.
bool true_account(SignOffProblem problem, std::string_view name, std::string_view phone) {
  const bool name_right = !name.empty() && name.size() <= 59 && printable(name);
  switch (problem) {
    case SignOffProblem::None:
      return name_right && phone_of_form(phone);
    case SignOffProblem::EmptyName:
      return name.empty();
    case SignOffProblem::NameNotPrintable:
      return !printable(name);
    case SignOffProblem::NameTooLong:
      return name.size() > 59;
    case SignOffProblem::PhoneNotOfForm:
      return !phone_of_form(phone);
    case SignOffProblem::UnknownLayout:
      break;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view name = input.word();
  const std::string_view phone = input.rest();
  const SignOffProblem problem = sign_off_problem({name, phone});
  if (!true_account(problem, name, phone)) std::abort();
  if (problem != SignOffProblem::None) return 0;

  const BoardRecord record = board_record_of({name, phone});
  const SignOff back = sign_off_of(record);
  if (problem_in(record) != SignOffProblem::None || back.name != name || back.phone != phone) {
    std::abort();
  }
  return 0;
}
