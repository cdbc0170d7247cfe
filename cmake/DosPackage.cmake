# SPDX-License-Identifier: ISC
# korvanel-<version>-dos.zip, made by `cpack` in the dos build: KORVANEL.COM, KVBRAND.COM, and the
# README and licence as README.TXT and LICENSE.TXT, in ASCII with CR LF line ends, as DOS's TYPE
# and EDIT show them. Names inside are 8.3.
include(cmake/CrlfText.cmake)
foreach(text README.md LICENSE)
  get_filename_component(name "${text}" NAME_WE)
  korvanel_write_crlf_text(${text} "${PROJECT_BINARY_DIR}/${name}.TXT" ASCII)
  install(FILES "${PROJECT_BINARY_DIR}/${name}.TXT" DESTINATION .)
endforeach()
install(TARGETS korvanel kvbrand RUNTIME DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "korvanel-${PROJECT_VERSION}-dos")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
