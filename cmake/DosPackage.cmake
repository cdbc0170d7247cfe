# SPDX-License-Identifier: ISC
# KORV<version>.ZIP (KORV100.ZIP for 1.0.0), made by `cpack` in the dos build, as a DOS board's
# file area takes it: an 8.3 name with the version, FILE_ID.DIZ for its description, the two
# programs, the nightly event (NIGHTLY.BAT) and the helper it ends a refusal with, a README of
# DOS's own and the licence, every name 8.3 and every text ASCII with CR LF line ends, as DOS's
# TYPE and EDIT show them; every member stored, so that PKUNZIP 1.x opens it as well as 2.x.
include(cmake/CrlfText.cmake)
korvanel_write_crlf_text(packaging/dos/FILE_ID.DIZ.in "${PROJECT_BINARY_DIR}/FILE_ID.DIZ" CONFIGURE)
korvanel_write_crlf_text(packaging/dos/README.TXT "${PROJECT_BINARY_DIR}/README.TXT")
korvanel_write_crlf_text(packaging/dos/NIGHTLY.BAT "${PROJECT_BINARY_DIR}/NIGHTLY.BAT")
korvanel_write_crlf_text(LICENSE "${PROJECT_BINARY_DIR}/LICENSE.TXT")
foreach(text FILE_ID.DIZ README.TXT NIGHTLY.BAT LICENSE.TXT)
  install(FILES "${PROJECT_BINARY_DIR}/${text}" DESTINATION .)
endforeach()
# KVERROR.COM: ERRORLEVEL 1 for NIGHTLY.BAT, which DOS's batch language cannot set.
add_executable(kverror packaging/dos/kverror.S)
set_target_properties(kverror PROPERTIES OUTPUT_NAME KVERROR LINKER_LANGUAGE CXX)
install(TARGETS korvanel kvbrand kverror RUNTIME DESTINATION .)

string(REPLACE "." "" digits "${PROJECT_VERSION}")
string(LENGTH "${digits}" length)
if(length GREATER 4)
  message(FATAL_ERROR
          "version ${PROJECT_VERSION} does not fit the zip's 8.3 name, KORV and 4 digits")
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "KORV${digits}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_FILE_EXTENSION ".ZIP")  # in DOS's capitals, as a file area lists it
set(REPACK_OPTIONS --dos)  # every member stored, for PKUNZIP 1.x
include(cmake/ReproduciblePackages.cmake)
include(CPack)
