# SPDX-License-Identifier: ISC
# 64-bit ARM Linux (Debian arm64: the Raspberry Pi 3 and later with a 64-bit system).
set(KORVANEL_DEBIAN_ARCH arm64)
set(KORVANEL_GNU_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
