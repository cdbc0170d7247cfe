# SPDX-License-Identifier: ISC
# Read by cpack before it makes each package. SOURCE_DATE_EPOCH goes into its environment, unless
# it is there already, for every tool cpack runs that stamps a time: mingw-w64's strip, which
# writes the PE header's time stamp anew, and repack.py, which gives every file its time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KORVANEL_SOURCE_DATE_EPOCH}")
endif()
if(CPACK_KORVANEL_CROSS_DEPENDS)  # a cross build's .deb: its dependencies
  include("${CPACK_KORVANEL_CROSS_DEPENDS}")
endif()
