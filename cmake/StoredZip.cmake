# SPDX-License-Identifier: ISC
# Run by cpack after it made the DOS zip: its members stored, for PKUNZIP 1.x (stored_zip.py).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND "${CPACK_KORVANEL_PYTHON}" "${CPACK_KORVANEL_STORED_ZIP}" "${package}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
