#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The .deb as a distribution would take it: lintian (pedantic) finds no error and no warning, a
# second build of the same tree in another folder gives the same bytes for the same
# SOURCE_DATE_EPOCH, and the source package holds the tree without its build folders.
# Usage: deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v lintian >/dev/null || fail "lintian is missing (Debian package lintian)"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
source_dir=$(cached CMAKE_HOME_DIRECTORY)
export SOURCE_DATE_EPOCH=1766534400  # 24 December 2025

package() {  # BUILD_DIR OUT_DIR: the .deb's path
  cpack --config "$1/CPackConfig.cmake" -B "$2" >/dev/null
  ls "$2"/korvanel_*.deb
}
deb=$(package "$build" "$scratch/first")

# lintian says it would rather not run as root, on standard error: only its tags count.
report=$(lintian -EvIL +pedantic "$deb" 2>/dev/null) || true
echo "lintian -EvIL +pedantic:"
echo "$report"
! grep -q '^[EW]: ' <<<"$report" || fail "lintian reports errors or warnings"
# The C library as the package's own architecture's, whichever machine built it.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "the .deb depends on: $depends"

# The same settings, built again elsewhere.
settings=()
for name in CMAKE_TOOLCHAIN_FILE CMAKE_BUILD_TYPE CMAKE_CXX_COMPILER KORVANEL_BOARD_NAME \
  KORVANEL_BOARD_PHONE KORVANEL_SANITIZE KORVANEL_DEBIAN_HARDENING; do
  settings+=("-D$name=$(cached "$name")")
done
cmake -S "$source_dir" -B "$scratch/again" -DBUILD_TESTING=OFF "${settings[@]}" >/dev/null
cmake --build "$scratch/again" -j "$(nproc)" >/dev/null
again=$(package "$scratch/again" "$scratch/second")
cmp "$deb" "$again" || fail "two builds of the same tree give different packages"

cpack --config "$build/CPackSourceConfig.cmake" -B "$scratch/source" >/dev/null
listing=$(tar -tzf "$scratch"/source/korvanel-*-Source.tar.gz | cut -d/ -f2-)
for file in CMakeLists.txt LICENSE CHANGELOG src/main.cpp bench/quotes.bbs; do
  grep -qxF "$file" <<<"$listing" || fail "the source package leaves out $file"
done
! grep -E '^(build/|\.git(/|$))|CMakeCache\.txt$' <<<"$listing" ||
  fail "the source package holds build folders or git's files"
echo "deb: all checks passed"
