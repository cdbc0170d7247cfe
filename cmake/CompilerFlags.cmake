# SPDX-License-Identifier: ISC
# Flags for this project's own targets, each set an interface library that a target links
# privately, so that nothing leaks into other projects' code built in the same tree.

add_library(korvanel_warnings INTERFACE)
target_compile_options(korvanel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion)

add_library(korvanel_sanitizers INTERFACE)
if(KORVANEL_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(KORVANEL_FUZZ)  # libFuzzer's coverage of all the code a target reaches
    list(APPEND sanitizers -fsanitize=fuzzer-no-link)
  endif()
  target_compile_options(korvanel_sanitizers INTERFACE ${sanitizers})
  target_link_options(korvanel_sanitizers INTERFACE ${sanitizers})
endif()

# The program itself is hardened as Debian builds its packages, BIND_NOW included. The
# optimisation and debug flags stay the build type's.
add_library(korvanel_hardening INTERFACE)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(hardening_default OFF)
if(DPKG_BUILDFLAGS)
  set(hardening_default ON)
endif()
option(KORVANEL_DEBIAN_HARDENING "Harden the program with the flags of dpkg-buildflags"
       ${hardening_default})
# Not for DOS, which has no loader, C library or stack guard to harden with.
if(KORVANEL_DEBIAN_HARDENING AND NOT WIN32 AND NOT KORVANEL_DOS AND NOT KORVANEL_SANITIZE)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "KORVANEL_DEBIAN_HARDENING needs dpkg-buildflags (Debian: dpkg-dev)")
  endif()
  # A cross build asks for the target's flags, not the build machine's.
  set(target_arch "")
  if(KORVANEL_DEBIAN_ARCH)
    set(target_arch "DEB_HOST_ARCH=${KORVANEL_DEBIAN_ARCH}")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # Run from the source tree: the prefix map it writes keeps build paths out of the binary.
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env ${target_arch} DEB_BUILD_MAINT_OPTIONS=hardening=+all
              "DEB_${kind}_MAINT_STRIP=-g -O2" "${DPKG_BUILDFLAGS}" --get ${kind}
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE flags
      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    if(kind STREQUAL "LDFLAGS")
      target_link_options(korvanel_hardening INTERFACE ${flags})
    else()
      target_compile_options(korvanel_hardening INTERFACE ${flags})
    endif()
  endforeach()
endif()

# No build's path or time in a program, so that two clones build the same bytes: source and
# build paths written as relative ones (the build's last, to win where it lies in the source),
# and for Windows no link time in the PE header.
add_library(korvanel_reproducible INTERFACE)
target_compile_options(korvanel_reproducible INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX,ASM>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
  "$<$<COMPILE_LANGUAGE:CXX,ASM>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
if(WIN32)
  target_link_options(korvanel_reproducible INTERFACE -Wl,--no-insert-timestamp)
endif()

# A 32-bit C library's clock and file offsets are 32 bits wide by default: its clock would end
# in January 2038, and a bulletin past 2 GiB could not be looked at. Every target of a build
# takes the wide ones, so that its parts agree on the types.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT WIN32 AND NOT KORVANEL_DOS)
  add_compile_definitions(_TIME_BITS=64 _FILE_OFFSET_BITS=64)
endif()

# Whether the compiler links with GNU ld (not gold, lld or another system's linker).
separate_arguments(linker_flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_CXX_COMPILER_TARGET)  # clang cross-building: the target's linker
  list(APPEND linker_flags "--target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${linker_flags} -Wl,--version
                OUTPUT_VARIABLE linker_version ERROR_QUIET RESULT_VARIABLE linker_status)
set(KORVANEL_GNU_LD OFF)
if(linker_status EQUAL 0 AND linker_version MATCHES "GNU ld")
  set(KORVANEL_GNU_LD ON)
endif()

# For the program's own code, which throws nothing and asks no type at run time: without either,
# the C++ runtime's exception machinery, and the symbols its loading binds, stay out of it.
add_library(korvanel_lean INTERFACE)
target_compile_options(korvanel_lean INTERFACE -fno-exceptions -fno-rtti)

# Links the flags every target takes into TARGET: warnings, sanitizers, hardening, no build's
# path or time. Tests and helpers, which may throw and ask types, take these alone.
function(korvanel_use_common_flags target)
  target_link_libraries(${target} PRIVATE korvanel_warnings korvanel_sanitizers korvanel_hardening
                                          korvanel_reproducible)
endfunction()

# The common flags and korvanel_lean (no exceptions, no RTTI), for the program's own targets.
function(korvanel_use_lean_flags target)
  korvanel_use_common_flags(${target})
  target_link_libraries(${target} PRIVATE korvanel_lean)
endfunction()
