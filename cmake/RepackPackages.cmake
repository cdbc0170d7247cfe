# SPDX-License-Identifier: ISC
# Run by cpack after it made the packages: each rewritten in its canonical form (repack.py), its
# files' time SOURCE_DATE_EPOCH as cpack's environment has it (CPackProject.cmake).
if(NOT CPACK_KORVANEL_PYTHON)
  message(FATAL_ERROR "the packages are made reproducible by Python 3 (Debian package python3)")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_KORVANEL_PYTHON}" "${CPACK_KORVANEL_REPACK}"
                          ${CPACK_KORVANEL_REPACK_OPTIONS} "${package}" "$ENV{SOURCE_DATE_EPOCH}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
