# SPDX-License-Identifier: ISC
# The same source gives the same packages, bit for bit, wherever and whenever it is built: cpack
# makes each package, then packaging/repack.py rewrites it in one canonical form, every file's
# time SOURCE_DATE_EPOCH. That is the variable as set when CMake configures (or when cpack runs,
# which wins), else the last commit's time; a tree without git (a source package) takes the time
# of the release in CHANGELOG, which every copy of the tree shares.
# REPACK_OPTIONS: the options repack.py takes for this build's packages (--dos).

# Seconds since 1970 of a Debian changelog trailer's date, "Wed, 23 Dec 2026 12:00:00 +0000".
function(korvanel_changelog_epoch out)
  file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG" trailers REGEX "^ -- ")
  list(GET trailers 0 trailer)
  set(date "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])")
  if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ${date}([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG's latest entry has no date and time: ${trailer}")
  endif()
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months "${CMAKE_MATCH_2}" month)
  # Days from 1 March of year 0 (so that a leap day ends its year), then from 1 January 1970.
  set(year ${CMAKE_MATCH_3})
  if(month LESS 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR month "(${month} + 10) % 12")
  math(EXPR days "365 * ${year} + ${year} / 4 - ${year} / 100 + ${year} / 400
                  + (153 * ${month} + 2) / 5 + ${CMAKE_MATCH_1} - 1 - 719468")
  math(EXPR epoch "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60
                   + ${CMAKE_MATCH_6} - (${CMAKE_MATCH_7}1) * (${CMAKE_MATCH_8} * 3600
                   + ${CMAKE_MATCH_9} * 60)")
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

function(korvanel_source_date_epoch out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not seconds")
    endif()
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" "SOURCE_DATE_EPOCH" PARENT_SCOPE)
    return()
  endif()
  find_package(Git QUIET)
  if(GIT_FOUND)
    # The tree's own history only, not that of a repository the tree happens to lie in.
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel --git-path logs/HEAD
                    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE found
                    RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" found "${found}")
    list(LENGTH found lines)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" here)
    if(status EQUAL 0 AND lines EQUAL 2)
      list(GET found 0 top)
      list(GET found 1 head_log)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE epoch
                      RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status EQUAL 0 AND top STREQUAL here AND epoch MATCHES "^[0-9]+$")
        # A new commit or checkout configures again, so that the packages take its time.
        cmake_path(ABSOLUTE_PATH head_log BASE_DIRECTORY "${PROJECT_SOURCE_DIR}")
        if(EXISTS "${head_log}")
          set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
                       CMAKE_CONFIGURE_DEPENDS "${head_log}")
        endif()
        set(${out} ${epoch} "the last commit" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  korvanel_changelog_epoch(epoch)
  set(${out} ${epoch} "CHANGELOG" PARENT_SCOPE)
endfunction()

korvanel_source_date_epoch(source_date_epoch)
list(GET source_date_epoch 1 from)
list(GET source_date_epoch 0 KORVANEL_SOURCE_DATE_EPOCH)
message(STATUS "The packages' time: SOURCE_DATE_EPOCH=${KORVANEL_SOURCE_DATE_EPOCH} (${from})")

find_package(Python3 COMPONENTS Interpreter)
set(CPACK_KORVANEL_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_KORVANEL_REPACK "${PROJECT_SOURCE_DIR}/packaging/repack.py")
set(CPACK_KORVANEL_REPACK_OPTIONS ${REPACK_OPTIONS})
set(CPACK_KORVANEL_SOURCE_DATE_EPOCH ${KORVANEL_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/RepackPackages.cmake")
