#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds korvanel with warnings as errors and runs the whole test suite, on the release build,
# under the sanitizers and with clang; fails if any suite fails, naming it. On a fresh Debian
# machine it first installs what they need (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # the build
  cmake
  g++
  make
  libgtest-dev
  # the tests of the real binary
  python3
  faketime
  strace
  tzdata      # the zone files that TZ names
  util-linux  # flock, setpriv, prlimit
  mount       # a small tmpfs for the full disk
  e2fsprogs   # chattr, for an append-only directory
  acl         # setfacl, for a bulletin's access list
  bindfs      # a file system that refuses a change of owner or mode, and two views of one folder
  sshfs       # one folder through two network mounts, for Linux runs and DOSBox nodes
  openssh-server  # the test's own sshd on 127.0.0.1 that those mounts reach
  gcc         # a stand-in clock for years past libfaketime's reach
  # format and packaging
  clang-format
  dpkg-dev    # dpkg-shlibdeps, for the .deb's dependencies
  file        # which dpkg-shlibdeps needs
  groff-base  # the man page's check
  mandoc      # and its lint
  lintian     # the .deb's check
  systemd     # systemd-analyze, for the units
  systemd-container  # systemd-nspawn, to run the service once
  ansilove    # the README's picture of the bulletin
  clang       # the clang build, and the arm64 and armhf builds
  libclang-rt-14-dev  # clang's libFuzzer and sanitizer runtimes, for the fuzz targets
  git         # the release built from two clones, bit for bit, and the last release's tree
)
# What the tests use on an x86-64 machine alone: elsewhere Wine runs no x86-64 program,
# g++-multilib's -m16 code is x86's own, and an ARM machine runs its own program natively.
x86_64_only=(
  # the Windows build, under Wine
  g++-mingw-w64-x86-64-posix
  wine64
  # the DOS build, under DOSBox on FAT images
  g++-multilib  # the 32-bit C++ headers that -m16 code compiles against
  dosbox
  mtools      # the images' files and attributes, from the host
  dosfstools  # mkfs.fat and fsck.fat
  python3-unicorn  # an emulated 386 for the faults DOSBox cannot stage, and the DOS benchmark
  python3-distutils      # which python3-unicorn loads but does not depend on;
  python3-pkg-resources  # nor this one
  # the arm64 and armhf builds, whose programs run under qemu-user
  qemu-user
  binutils-aarch64-linux-gnu    # the target's linker and strip
  libstdc++-12-dev-arm64-cross  # its C and C++ libraries, which clang compiles against
  binutils-arm-linux-gnueabihf
  libstdc++-12-dev-armhf-cross
  # power cuts replayed on Debian's own kernel (fetched by apt-get download) under QEMU, and
  # the DOS tests on FreeDOS's kernel
  qemu-system-x86
  busybox-static  # the guest's shell and tools
  cpio        # its initramfs
  xfsprogs    # mkfs.xfs and xfs_repair
  btrfs-progs # mkfs.btrfs and btrfs check
)
architecture=$(dpkg --print-architecture)
left_out=""
native_only=()
if [ "$architecture" = amd64 ]; then
  packages+=("${x86_64_only[@]}")
else
  left_out="on $architecture the Windows build and its Wine tests (mingw-w64, Wine), the DOS build \
and its DOSBox tests (g++-multilib), the emulated ARM runs and the power-cut replay (an amd64 \
kernel under qemu-system-x86) are left out: they need an x86-64 machine"
  native_only=(-DKORVANEL_WINDOWS_DIR= -DKORVANEL_DOS_DIR= -DKORVANEL_EMULATED_PRESETS=)
fi
scripts/install-packages.sh "${packages[@]}"

results=()
status=0
note() {  # STEP OUTCOME
  results+=("$1 $2")
  [ "$2" = passed ] || status=1
}
show_skips() {  # PRESET: the tests that did not run in its suite, and why
  local skips
  skips=$(grep -h " skipped '" "build/$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u) ||
    return 0
  printf '%s suite, skipped:\n%s\n' "$1" "$skips"
}
# The release build's suite, which builds the windows, dos, arm64 and armhf presets once each and
# runs their programs under Wine, DOSBox and qemu; then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and with clang, each whatever became of the others. The tests
# spread over every core this command may use, and so do the builds the ci build makes.
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
for preset in ci asan clang; do
  if cmake --preset "$preset" "${native_only[@]}" &&
    cmake --build --preset "$preset" -j "$jobs" && ctest --preset "$preset" -j "$jobs"; then
    note "$preset suite" passed
  else
    note "$preset suite" FAILED
  fi
  show_skips "$preset"
done

[ -z "$left_out" ] || echo "run-tests: $left_out"
summary=$(printf '%s, ' "${results[@]}")
echo "run-tests: ${summary%, }"
exit "$status"
