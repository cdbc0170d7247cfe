# korvanel-<version>-dos.zip, made by `cpack` in the dos build: KORVANEL.COM, and the README as
# README.TXT in ASCII with CR LF line ends, as DOS's TYPE and EDIT want them. Names inside are 8.3.
file(READ "${PROJECT_SOURCE_DIR}/README.md" readme)
string(REPLACE "␠" " " readme "${readme}")  # the visible blank of the bulletin's example
string(REPLACE "\r\n" "\n" readme "${readme}")
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE "${PROJECT_BINARY_DIR}/README.TXT" "${readme}")
install(TARGETS korvanel RUNTIME DESTINATION .)
install(FILES "${PROJECT_BINARY_DIR}/README.TXT" DESTINATION .)
if(EXISTS "${PROJECT_SOURCE_DIR}/LICENSE")
  configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${PROJECT_BINARY_DIR}/LICENSE.TXT" COPYONLY)
  install(FILES "${PROJECT_BINARY_DIR}/LICENSE.TXT" DESTINATION .)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/README.md")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "korvanel-${PROJECT_VERSION}-dos")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
