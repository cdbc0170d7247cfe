# SPDX-License-Identifier: ISC
# The ARM programs, from builds of their presets that this build makes first, and their .debs. The
# programs run the end-to-end table under qemu-user (Debian package qemu-user), with the target's
# loader and C library from Debian's cross packages. libfaketime is preloaded into qemu, this
# machine's program, whose clock the program's calls read; the program itself must not load it,
# hence -U; each suite has a /dev/shm of its own for what libfaketime leaves there under qemu (see
# e2e/own_shm.sh). Two cases qemu-user cannot host stay with the x86-64 build's suite: the
# address-space limit, which would bind qemu itself, and the sandboxed unit, whose
# MemoryDenyWriteExecute stops qemu's code generator.
set(KORVANEL_EMULATED_PRESETS "" CACHE STRING
    "Presets of other architectures whose programs the tests run under qemu-user")
set(qemu_arm64 aarch64)  # qemu's name of the processor, and Debian's triplet
set(triplet_arm64 aarch64-linux-gnu)
set(qemu_armhf arm)
set(triplet_armhf arm-linux-gnueabihf)
foreach(preset IN LISTS KORVANEL_EMULATED_PRESETS)
  set(dir "${PROJECT_SOURCE_DIR}/build/${preset}")
  # With this build's board settings, so that its sign-off line is the one to expect.
  add_preset_build(${preset} "${dir}" "Cross-building the ${preset} program for qemu-user"
                   "-DKORVANEL_BOARD_NAME=${KORVANEL_BOARD_NAME}"
                   "-DKORVANEL_BOARD_PHONE=${KORVANEL_BOARD_PHONE}")
  # The stand-in clock the far years run on is a library of the program's own architecture.
  korvanel_python_suite(e2e_${preset} FOLDER e2e
    INTERPRETER "${CMAKE_CURRENT_SOURCE_DIR}/e2e/own_shm.sh" "${Python3_EXECUTABLE}"
    ENVIRONMENT "KORVANEL=${dir}/korvanel"
      "KORVANEL_EMULATOR=/usr/bin/qemu-${qemu_${preset}} -L /usr/${triplet_${preset}} -U LD_PRELOAD"
      "KORVANEL_TARGET_CC=clang --target=${triplet_${preset}}")
  add_test(NAME packaging_${preset}.deb COMMAND "${packaging}/deb_test.sh" "${dir}")
  set_tests_properties(packaging_${preset}.deb PROPERTIES TIMEOUT 300)
endforeach()
