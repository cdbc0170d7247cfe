# SPDX-License-Identifier: ISC
# The texts a package for DOS or Windows carries (its README, the licence, DOS's batch file and
# file description): CR LF line ends, as their editors and TYPE show them as lines.

# Writes SOURCE (under the source tree) to DESTINATION with CR LF line ends. CONFIGURE: @VAR@
# replaced by the variable's value, as configure_file does.
function(korvanel_write_crlf_text source destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "CONFIGURE" "" "")
  file(READ "${PROJECT_SOURCE_DIR}/${source}" content)
  if(arg_CONFIGURE)
    string(CONFIGURE "${content}" content @ONLY)
  endif()
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${destination}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${source}")
endfunction()
