# SPDX-License-Identifier: ISC
# The project's texts (README, licence) as a package for DOS or Windows carries them: CR LF line
# ends, as their editors and TYPE show them as lines.

# Writes SOURCE (under the source tree) to DESTINATION with CR LF line ends. ASCII: the visible
# blank of the bulletin's example becomes a plain one, for a system that shows only ASCII.
function(korvanel_write_crlf_text source destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "ASCII" "" "")
  file(READ "${PROJECT_SOURCE_DIR}/${source}" content)
  if(arg_ASCII)
    string(REPLACE "␠" " " content "${content}")
  endif()
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${destination}" "${content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${source}")
endfunction()
