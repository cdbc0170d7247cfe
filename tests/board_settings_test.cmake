# SPDX-License-Identifier: ISC
# The board settings: bad values stop configuration with a clear message, and any printable name
# that fits reaches the program's sign-off record as it was given. The same values are refused
# by the core's rule (board_record_test.cpp).
include("${SOURCE_DIR}/cmake/BoardSettings.cmake")

if(DEFINED CHECK_NAME)  # one check, run as a child so that its fatal error can be seen
  korvanel_check_board_settings("${CHECK_NAME}" "${CHECK_PHONE}")
  return()
endif()

function(expect_refused name phone expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${SOURCE_DIR}" "-DCHECK_NAME=${name}"
                          "-DCHECK_PHONE=${phone}" -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE result ERROR_VARIABLE err)
  if(result EQUAL 0)
    message(SEND_ERROR "name \"${name}\", phone \"${phone}\" was accepted")
  elseif(NOT err MATCHES "${expected}")
    message(SEND_ERROR "name \"${name}\", phone \"${phone}\": unclear message:\n${err}")
  endif()
endfunction()

expect_refused("" "(802) 555-0143" "KORVANEL_BOARD_NAME is empty")
string(ASCII 9 tab)
expect_refused("Tab${tab}Board" "(802) 555-0143" "not printable")
expect_refused("Café" "(802) 555-0143" "not printable")
string(REPEAT "x" 60 too_long)
expect_refused("${too_long}" "(802) 555-0143" "is longer[\n ]+than[\n ]+59 characters")
expect_refused("Northern Lights BBS" "(802) 555-0143" "ends in \" BBS\"")
expect_refused("Northern Lights bbs" "(802) 555-0143" "ends in \" BBS\"")
foreach(phone "" "802 555-0143" "(802)555-0143" "(802) 555-014" "(802) 555-01433" "(80a) 555-0143"
              "(802)  555-0143")
  expect_refused("Board" "${phone}" "is not of the form")
endforeach()

# Quotes and backslashes must survive the trip into a C++ string literal, and the longest name
# the record holds is taken whole.
string(REPEAT "y" 59 longest)
set(name [[Jack's "Hat" \ Rack\]])
string(APPEND name "${longest}")
string(SUBSTRING "${name}" 0 59 name)
file(MAKE_DIRECTORY "${WORK_DIR}")
korvanel_write_board_record("${SOURCE_DIR}/src/core/board_record_value.cpp.in"
                            "${WORK_DIR}/board_record_value.cpp" "${name}" "(802) 555-0143")
file(WRITE "${WORK_DIR}/show.cpp" [[
#include <cstdio>
#include "core/board_record.h"
int main() {
  const auto [name, phone] = korvanel::sign_off_of(korvanel::board_record);
  std::printf("%d|%.*s|%.*s", int(korvanel::problem_in(korvanel::board_record)), int(name.size()),
              name.data(), int(phone.size()), phone.data());
}
]])
execute_process(COMMAND "${CXX}" -std=c++20 -I "${SOURCE_DIR}/src" -o "${WORK_DIR}/show"
                        "${WORK_DIR}/show.cpp" "${WORK_DIR}/board_record_value.cpp"
                        "${SOURCE_DIR}/src/core/board_record.cpp" RESULT_VARIABLE built)
execute_process(COMMAND "${WORK_DIR}/show" OUTPUT_VARIABLE shown)
if(NOT built EQUAL 0 OR NOT shown STREQUAL "0|${name}|(802) 555-0143")
  message(SEND_ERROR "the name came out as \"${shown}\"")
endif()
