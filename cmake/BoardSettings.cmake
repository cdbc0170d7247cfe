# SPDX-License-Identifier: ISC
# The board's name and dial-in number, which the bulletin's sign-off line carries. The rule's
# terms (the name's capacity, the phone's form) are read from the core, which korvanel-brand
# checks its values by, so that the build and the tool take the same values.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../src/core/sign_off.h" korvanel_rule_lines
     REGEX "^inline constexpr .* Board(NameCapacity|PhoneForm) = ")
foreach(line IN LISTS korvanel_rule_lines)
  if(line MATCHES "BoardNameCapacity = ([0-9]+);")
    set(KORVANEL_BOARD_NAME_CAPACITY "${CMAKE_MATCH_1}")
  elseif(line MATCHES "BoardPhoneForm = \"([^\"]+)\";")
    set(KORVANEL_BOARD_PHONE_FORM "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT KORVANEL_BOARD_NAME_CAPACITY OR NOT KORVANEL_BOARD_PHONE_FORM)
  message(FATAL_ERROR "src/core/sign_off.h no longer states the sign-off's rule as this reads it")
endif()
# The form as a regular expression: 'd' a digit, any other character as it stands.
string(REGEX REPLACE "([][()+*?.^$|\\\\-])" "\\\\\\1" korvanel_phone_regex
       "${KORVANEL_BOARD_PHONE_FORM}")
string(REPLACE "d" "[0-9]" korvanel_phone_regex "^${korvanel_phone_regex}$")

# Fails configuration unless NAME is printable ASCII that fits the record, without the " BBS"
# the sign-off adds, and PHONE is of the form.
function(korvanel_check_board_settings name phone)
  if(name STREQUAL "")
    message(FATAL_ERROR "KORVANEL_BOARD_NAME is empty: the sign-off line needs the board's name.")
  endif()
  if(NOT name MATCHES "^[ -~]+$")
    message(FATAL_ERROR
      "KORVANEL_BOARD_NAME \"${name}\" holds a character that is not printable ASCII.")
  endif()
  string(LENGTH "${name}" length)
  if(length GREATER KORVANEL_BOARD_NAME_CAPACITY)
    message(FATAL_ERROR "KORVANEL_BOARD_NAME \"${name}\" is longer than "
                        "${KORVANEL_BOARD_NAME_CAPACITY} characters.")
  endif()
  # The sign-off line adds " BBS" after the name, as korvanel-brand says too.
  if(name MATCHES " [Bb][Bb][Ss]$")
    message(FATAL_ERROR "KORVANEL_BOARD_NAME \"${name}\" ends in \" BBS\", which the sign-off "
                        "line adds after it: give the name without it.")
  endif()
  if(NOT phone MATCHES "${korvanel_phone_regex}")
    message(FATAL_ERROR
      "KORVANEL_BOARD_PHONE \"${phone}\" is not of the form \"${KORVANEL_BOARD_PHONE_FORM}\".")
  endif()
endfunction()

# Writes OUTPUT, the source of the program's sign-off record, from INPUT, with the name as a C++
# string literal.
function(korvanel_write_board_record input output name phone)
  korvanel_check_board_settings("${name}" "${phone}")
  string(REPLACE "\\" "\\\\" KORVANEL_BOARD_NAME_LITERAL "${name}")
  string(REPLACE "\"" "\\\"" KORVANEL_BOARD_NAME_LITERAL "${KORVANEL_BOARD_NAME_LITERAL}")
  set(KORVANEL_BOARD_PHONE "${phone}")
  configure_file("${input}" "${output}" @ONLY)
endfunction()
