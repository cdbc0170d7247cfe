# SPDX-License-Identifier: ISC
# Cross-building for another Debian architecture with clang, which targets any of them from one
# install. The including file sets KORVANEL_DEBIAN_ARCH, KORVANEL_GNU_TRIPLET and
# CMAKE_SYSTEM_PROCESSOR. Debian's cross C library (libc6-dev-ARCH-cross), C++ library
# (libstdc++-12-dev-ARCH-cross) and binutils (binutils-TRIPLET) lie under /usr/TRIPLET, where
# clang finds them; Debian's cross g++ would do as well, but cannot be installed beside
# g++-multilib, which the DOS build needs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${KORVANEL_GNU_TRIPLET})
# The target's binutils: the host's cannot strip or edit the target's objects.
set(CMAKE_AR /usr/bin/${KORVANEL_GNU_TRIPLET}-ar)
set(CMAKE_RANLIB /usr/bin/${KORVANEL_GNU_TRIPLET}-ranlib)
set(CMAKE_STRIP /usr/bin/${KORVANEL_GNU_TRIPLET}-strip)
set(CMAKE_OBJCOPY /usr/bin/${KORVANEL_GNU_TRIPLET}-objcopy)
set(CMAKE_OBJDUMP /usr/bin/${KORVANEL_GNU_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVANEL_GNU_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

