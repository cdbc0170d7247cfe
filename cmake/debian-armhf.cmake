# SPDX-License-Identifier: ISC
# 32-bit ARM Linux with hardware floating point (Debian armhf: ARMv7, the Raspberry Pi 2 and
# later with a 32-bit system).
set(KORVANEL_DEBIAN_ARCH armhf)
set(KORVANEL_GNU_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
