# SPDX-License-Identifier: ISC
# What is installed, and the packages made of it: a .deb as Debian's tools expect one, and a
# .zip for Windows that unpacks to one flat korvanel\ folder, with a README of Windows' own.
include(GNUInstallDirs)

# The release being built is the top entry of CHANGELOG (Debian's changelog form, which the
# .deb ships as changelog.gz); its date goes on the man page.
file(STRINGS CHANGELOG heading LIMIT_COUNT 1)
file(STRINGS CHANGELOG trailers REGEX "^ -- ")
list(GET trailers 0 trailer)
if(NOT heading MATCHES "^korvanel \\(([0-9.]+)\\) ")
  message(FATAL_ERROR "CHANGELOG does not begin with \"korvanel (VERSION) ...\"")
endif()
if(NOT CMAKE_MATCH_1 VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR
    "CHANGELOG's latest entry is ${CMAKE_MATCH_1}, project(VERSION) is ${PROJECT_VERSION}")
endif()
if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "CHANGELOG's latest entry has no date")
endif()
set(year "${CMAKE_MATCH_3}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month)
math(EXPR month "${month} + 1")
set(day "0${CMAKE_MATCH_1}")
set(month "0${month}")
string(REGEX MATCH "..$" day "${day}")
string(REGEX MATCH "..$" month "${month}")
set(KORVANEL_RELEASE_DATE "${year}-${month}-${day}")
# The copyright file gives the years, first release to this one, as Debian's tools expect.
list(GET trailers -1 first)
string(REGEX MATCH " [0-9][0-9][0-9][0-9] " first "${first}")
string(STRIP "${first}" KORVANEL_COPYRIGHT_YEARS)
if(NOT KORVANEL_COPYRIGHT_YEARS STREQUAL year)
  string(APPEND KORVANEL_COPYRIGHT_YEARS "-${year}")
endif()

set(CPACK_PACKAGE_VENDOR "the korvanel authors")
set(CPACK_PACKAGE_CONTACT "korvanel maintainers <sysop@korvanel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_STRIP_FILES ON)
set(stage "${PROJECT_BINARY_DIR}/stage")

if(WIN32)
  # One folder, C:\korvanel once unpacked at C:\, with texts a Windows editor shows as lines.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(cmake/CrlfText.cmake)
  korvanel_write_crlf_text(packaging/windows/README.txt "${stage}/README.txt")
  korvanel_write_crlf_text(LICENSE "${stage}/LICENSE.txt")
  # The task too, which a sysop edits in Notepad: ASCII, as its UTF-8 declaration allows.
  korvanel_write_crlf_text(packaging/windows/korvanel-task.xml "${stage}/korvanel-task.xml")
  install(TARGETS korvanel korvanel-brand RUNTIME DESTINATION korvanel)
  install(FILES "${stage}/README.txt" "${stage}/LICENSE.txt" "${stage}/korvanel-task.xml"
          DESTINATION korvanel)
else()
  set(KORVANEL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
      "Where the systemd units go, under the install prefix")
  install(TARGETS korvanel korvanel-brand RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  # Debian's strip also drops the compiler's notes, which the binaries do not need.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program korvanel korvanel-brand)
        set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\${installed}/\${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
  # The man page and the service name the program's installed path, known only at install time:
  # /usr/bin in the .deb, /usr/local/bin from a source install.
  find_program(GZIP gzip REQUIRED)
  install(CODE "
    set(KORVANEL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set(KORVANEL_STAGE \"${stage}\")
    set(KORVANEL_GZIP \"${GZIP}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(KORVANEL_RELEASE_DATE \"${KORVANEL_RELEASE_DATE}\")
    set(KORVANEL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(KORVANEL_MANDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}\")
    set(KORVANEL_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    set(KORVANEL_UNITDIR \"\${CMAKE_INSTALL_PREFIX}/${KORVANEL_SYSTEMD_UNIT_DIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/InstallConfigured.cmake\")")

  # The copyright file in Debian's machine-readable form, its licence text that of LICENSE.
  file(READ LICENSE licence)
  string(FIND "${licence}" "Copyright the korvanel authors\n\n" at)
  string(SUBSTRING "${licence}" ${at} -1 licence)
  string(REGEX REPLACE "^[^\n]*\n\n" "" licence "${licence}")
  string(STRIP "${licence}" licence)
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " KORVANEL_LICENSE_BODY " ${licence}")
  configure_file(packaging/debian/copyright.in "${stage}/copyright" @ONLY)
  install(FILES "${stage}/copyright" README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
  # The pages the README links to, where its links find them.
  install(FILES docs/behaviour.md docs/building.md docs/bulletin.png docs/dos.md
                docs/failures.md docs/scheduling.md DESTINATION "${CMAKE_INSTALL_DOCDIR}/docs")

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Maintainer scripts as debhelper's do it: removal stops and disables every board's timer.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/packaging/debian/postinst"
      "${PROJECT_SOURCE_DIR}/packaging/debian/prerm"
      "${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
          RENAME korvanel)
  if(KORVANEL_DEBIAN_ARCH)  # cross-built: the target's package and dependencies
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KORVANEL_DEBIAN_ARCH})
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(program "${PROJECT_BINARY_DIR}/korvanel")
    configure_file(cmake/CrossDepends.cmake.in cross-depends.cmake @ONLY)
    set(CPACK_KORVANEL_CROSS_DEPENDS "${PROJECT_BINARY_DIR}/cross-depends.cmake")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korvanel replaces the display file quotes.bbs in the \
current directory with a
three-line bulletin for the board's callers: the shopping days left until
Christmas, or from Christmas Day on the days until next year's Christmas, and
the board's sign-off line. The new bulletin takes the old one's place in one
step, so the board never shows half a file.
.
It is meant to run unattended once a night: the package ships systemd units
for a daily timer per display directory. korvanel-brand puts a board's own
name and number into a copy of the program, for Linux, Windows or DOS.")
endif()

# The source package: the tree as it is kept, without build folders. The patterns are written
# to CPackSourceConfig.cmake and read again, hence each backslash twice.
function(korvanel_path_pattern out path)
  foreach(special "." "+" "*" "?" "^" "$" "(" ")" "[" "]" "|")
    string(REPLACE "${special}" "\\\\${special}" path "${path}")
  endforeach()
  set(${out} "^${path}" PARENT_SCOPE)
endfunction()
set(CPACK_SOURCE_GENERATOR TGZ)
korvanel_path_pattern(top "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "${top}/\\\\.git(/|$)" "${top}/CMakeUserPresets\\\\.json$"
    "/__pycache__/" "${top}/quotes\\\\.bbs$"
    "${top}/build/")  # the presets' folders, with build-packages.sh's release
file(GLOB_RECURSE caches LIST_DIRECTORIES false "${PROJECT_SOURCE_DIR}/*/CMakeCache.txt")
foreach(cache IN LISTS caches ITEMS "${PROJECT_SOURCE_DIR}/build/CMakeCache.txt"
                                    "${PROJECT_BINARY_DIR}/CMakeCache.txt")
  get_filename_component(dir "${cache}" DIRECTORY)
  korvanel_path_pattern(pattern "${dir}")
  list(APPEND CPACK_SOURCE_IGNORE_FILES "${pattern}/")
endforeach()

include(cmake/ReproduciblePackages.cmake)
include(CPack)
