# SPDX-License-Identifier: ISC
# The board's name and dial-in number, which the bulletin's sign-off line carries.

# Fails configuration unless NAME is printable ASCII and PHONE reads "(ddd) ddd-dddd".
function(korvanel_check_board_settings name phone)
  if(name STREQUAL "")
    message(FATAL_ERROR "KORVANEL_BOARD_NAME is empty: the sign-off line needs the board's name.")
  endif()
  if(NOT name MATCHES "^[ -~]+$")
    message(FATAL_ERROR
      "KORVANEL_BOARD_NAME \"${name}\" holds a character that is not printable ASCII.")
  endif()
  if(NOT phone MATCHES "^\\([0-9][0-9][0-9]\\) [0-9][0-9][0-9]-[0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR
      "KORVANEL_BOARD_PHONE \"${phone}\" is not of the form \"(ddd) ddd-dddd\".")
  endif()
endfunction()

# Writes OUTPUT from board.h.in, with the name as a C++ string literal.
function(korvanel_write_board_header input output name phone)
  korvanel_check_board_settings("${name}" "${phone}")
  string(REPLACE "\\" "\\\\" KORVANEL_BOARD_NAME_LITERAL "${name}")
  string(REPLACE "\"" "\\\"" KORVANEL_BOARD_NAME_LITERAL "${KORVANEL_BOARD_NAME_LITERAL}")
  set(KORVANEL_BOARD_PHONE "${phone}")
  configure_file("${input}" "${output}" @ONLY)
endfunction()
