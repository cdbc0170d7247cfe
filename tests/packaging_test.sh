#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The installed files and the packages: the binary and korvanel(1) land where they belong, the
# .deb holds both and what it installs runs, and the Windows .zip holds korvanel.exe.
# Usage: packaging_test.sh BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
build=$1
windows=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
need() {  # PROGRAM PACKAGE
  command -v "$1" >/dev/null || fail "$1 is missing: install the Debian package $2"
}
need file file  # dpkg-shlibdeps runs it, for cpack
need dpkg-shlibdeps dpkg-dev

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
for file in usr/bin/korvanel usr/share/man/man1/korvanel.1.gz; do
  [ -f "$scratch/root/$file" ] || fail "cmake --install left out $file"
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
deb=$(ls "$scratch"/deb/korvanel_*.deb)
listing=$(dpkg-deb -c "$deb")
for file in ./usr/bin/korvanel ./usr/share/man/man1/korvanel.1.gz; do
  grep -q " $file\$" <<<"$listing" || fail "the .deb holds no $file"
done
dpkg-deb -x "$deb" "$scratch/unpacked"
mkdir "$scratch/board"
(cd "$scratch/board" && "$scratch/unpacked/usr/bin/korvanel") || fail "the packaged program failed"
[ "$(wc -l <"$scratch/board/quotes.bbs")" -eq 3 ] || fail "the packaged program wrote no bulletin"

if [ -n "$windows" ]; then
  cpack --config "$windows/CPackConfig.cmake" -B "$scratch/zip" >/dev/null
  # Listed whole first: grep -q leaving the pipe early would fail the lister, and the pipeline.
  contents=$(python3 -m zipfile -l "$scratch"/zip/korvanel-*-win64.zip)
  grep -q '^korvanel/korvanel.exe ' <<<"$contents" || fail "the .zip holds no korvanel.exe"
fi
echo "packaging: all checks passed"
