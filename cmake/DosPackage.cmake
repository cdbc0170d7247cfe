# SPDX-License-Identifier: ISC
# korvanel-<version>-dos.zip, made by `cpack` in the dos build: KORVANEL.COM, KVBRAND.COM, and the
# README and
# licence as README.TXT and LICENSE.TXT, in ASCII with CR LF line ends, as DOS's TYPE and EDIT
# show them. Names inside are 8.3.
foreach(text README.md LICENSE)
  file(READ "${PROJECT_SOURCE_DIR}/${text}" content)
  string(REPLACE "␠" " " content "${content}")  # the visible blank of the bulletin's example
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  get_filename_component(name "${text}" NAME_WE)
  file(WRITE "${PROJECT_BINARY_DIR}/${name}.TXT" "${content}")
  install(FILES "${PROJECT_BINARY_DIR}/${name}.TXT" DESTINATION .)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${text}")
endforeach()
install(TARGETS korvanel kvbrand RUNTIME DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "korvanel-${PROJECT_VERSION}-dos")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
