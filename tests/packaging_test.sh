#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The installed files and the packages: the programs and their man pages land where they belong,
# the .deb holds them and what it installs runs, and the Windows .zip holds both programs.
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
installed=(usr/bin/korvanel usr/bin/korvanel-brand usr/share/man/man1/korvanel.1.gz
  usr/share/man/man1/korvanel-brand.1.gz)
for file in "${installed[@]}"; do
  [ -f "$scratch/root/$file" ] || fail "cmake --install left out $file"
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null
deb=$(ls "$scratch"/deb/korvanel_*.deb)
listing=$(dpkg-deb -c "$deb")
for file in "${installed[@]}"; do
  grep -q " ./$file\$" <<<"$listing" || fail "the .deb holds no $file"
done
dpkg-deb -x "$deb" "$scratch/unpacked"
mkdir "$scratch/board"
(cd "$scratch/board" && "$scratch/unpacked/usr/bin/korvanel") || fail "the packaged program failed"
[ "$(wc -l <"$scratch/board/quotes.bbs")" -eq 3 ] || fail "the packaged program wrote no bulletin"
# The README's way to a board's own program: a branded copy outside the package's files.
"$scratch/unpacked/usr/bin/korvanel-brand" "Northern Lights" "(907) 555-0172" \
  -o "$scratch/branded" "$scratch/unpacked/usr/bin/korvanel" || fail "the packaged korvanel-brand failed"
(cd "$scratch/board" && "$scratch/branded") || fail "the branded copy failed"
[ "$(tail -n 1 "$scratch/board/quotes.bbs")" = $' Northern Lights BBS (907) 555-0172\r' ] ||
  fail "the branded copy signs off as: $(tail -n 1 "$scratch/board/quotes.bbs")"

if [ -n "$windows" ]; then
  cpack --config "$windows/CPackConfig.cmake" -B "$scratch/zip" >/dev/null
  zip_listing=$(python3 -m zipfile -l "$scratch"/zip/korvanel-*-win64.zip)
  for file in korvanel.exe korvanel-brand.exe; do
    grep -q "^korvanel/$file " <<<"$zip_listing" || fail "the .zip holds no $file"
  done
fi
echo "packaging: all checks passed"
