// SPDX-License-Identifier: ISC
// The board's name and dial-in number, which the bulletin's last line carries, and the terms of
// the rule they follow (board_record.h). The build settings' check (cmake/BoardSettings.cmake)
// reads the terms from here, so that a built program and a branded one take the same values.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvanel {

// The longest name: the sign-off line, leading space and " BBS " and phone included, then fits
// in 79 columns, so that it never wraps on an 80-column screen.
inline constexpr std::size_t BoardNameCapacity = 59;
// The phone's form, 'd' for a digit, every other character as it stands.
inline constexpr std::string_view BoardPhoneForm = "(ddd) ddd-dddd";

struct SignOff {
  std::string_view name;
  std::string_view phone;
};

enum class SignOffProblem : unsigned char {
  None,
  EmptyName,
  NameNotPrintable,  // a character outside printable ASCII, space to tilde
  NameTooLong,
  PhoneNotOfForm,
  UnknownLayout,  // a record of another version
};

}  // namespace korvanel
