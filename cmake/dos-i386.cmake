# SPDX-License-Identifier: ISC
# Building KORVANEL.COM for DOS with the host's GCC and GNU ld: 16-bit real-mode code that uses
# 386 instructions (-m16), linked flat at offset 100h by dos-com.ld. Needs Debian's g++-multilib
# for the 32-bit C++ headers.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(KORVANEL_DOS ON CACHE INTERNAL "Build the DOS program")

set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No C library, no exceptions, no unwinding tables: the program is its own runtime.
set(dos_flags "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-pic -fno-stack-protector")
string(APPEND dos_flags " -fno-asynchronous-unwind-tables -fno-threadsafe-statics")
string(APPEND dos_flags " -ffunction-sections -fdata-sections")
# Smaller code: no SSE to align the stack for, and arguments in registers. The second holds
# because every function the program calls is compiled here, its runtime's included.
string(APPEND dos_flags " -mpreferred-stack-boundary=2 -mregparm=3")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags}")
# Each .COM has a byte budget: the smallest code GCC makes (-Oz, after the build type's -Os,
# which compile options follow); no frame pointer, which would cost every function some bytes;
# and small structures returned in registers, a step's outcome among them, which holds for the
# reason the second of the flags above does. Options, not the cache's flags, so that a build
# folder made before takes them too.
add_compile_options(-Oz -fomit-frame-pointer -freg-struct-return)
# What the portable core sizes for DOS (a cause's 16 bits) and words for it (the usage).
add_compile_definitions(KORVANEL_SYSTEM_DOS)
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")

set(CMAKE_LINKER ld)
# An ELF image first, whose link refuses undefined symbols and whose map shows the sizes; the
# .COM is its flat copy.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 --gc-sections --no-warn-rwx-segments \
-T ${CMAKE_CURRENT_LIST_DIR}/dos-com.ld -Map=<TARGET>.map <LINK_FLAGS> <OBJECTS> \
-o <TARGET>.elf <LINK_LIBRARIES>"
    "objcopy -O binary <TARGET>.elf <TARGET>")
set(CMAKE_EXECUTABLE_SUFFIX_CXX .COM)
