#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# korvanel(1) as installed: both formatters read it without a word, it has the sections a reader
# looks for, its version is the build's, and DIAGNOSTICS names every message the program has and
# every address the failure table of docs/failures.md lists.
# Usage: man_page_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
source_dir=$1 build=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in mandoc:mandoc groff:groff; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is missing (Debian package ${tool#*:})"
done

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
page="$scratch/root/usr/share/man/man1/korvanel.1.gz"
[ -f "$page" ] || fail "no compressed korvanel(1) installed"
source=$(zcat "$page")

lint=$(mandoc -Tlint "$page" 2>&1) || fail "mandoc -Tlint: $lint"
[ -z "$lint" ] || fail "mandoc -Tlint: $lint"
warnings=$(groff -man -ww -z <<<"$source" 2>&1)
[ -z "$warnings" ] || fail "groff -ww: $warnings"

grep -q "^\.TH KORVANEL 1 [0-9]\{4\}-[0-9][0-9]-[0-9][0-9] \"korvanel $version\"" <<<"$source" ||
  fail "the title line does not carry the date and version $version: $(grep '^\.TH' <<<"$source")"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES DIAGNOSTICS EXAMPLES \
  "SEE ALSO"; do
  grep -qxE "\.SH \"?$section\"?" <<<"$source" || fail "no $section section"
done

failures="$source_dir/docs/failures.md"
# What DIAGNOSTICS must explain: each report text of messages.h (the key prompt is no report),
# each address of docs/failures.md's table.
diagnostics=$(sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p' <<<"$source")
mapfile -t messages < <(sed -n '/KeyPrompt/!s/^inline constexpr std::string_view [A-Za-z]* = "\(.*\)";$/\1/p' \
  "$source_dir/src/core/messages.h")
mapfile -t addresses < <(sed -n 's/^| \(0C5A:[0-9A-F]\{4\}\) |.*/\1/p' "$failures")
((${#messages[@]} > 10 && ${#addresses[@]} > 10)) || fail "could not read the messages or addresses"
for item in "${messages[@]}" "${addresses[@]}"; do
  grep -qxF ".B $item" <<<"$diagnostics" || fail "DIAGNOSTICS does not explain \"$item\""
done
# Each address says what the table says, in its words.
while IFS='|' read -r _ address operation _; do
  address=$(sed 's/^ *//; s/ *$//' <<<"$address")
  operation=$(tr -d '`' <<<"$operation" | sed 's/^ *//; s/ *$//')
  item=$(awk -v tag=".B $address" '
    $0 == tag { on = 1; next }
    on && /^\.(TP|PP|SH)/ { exit }
    on { sub(/^\.[IB] /, ""); text = text (text == "" ? "" : " ") $0 }
    END { print text }' <<<"$diagnostics")
  [ "$item" = "$operation" ] ||
    fail "DIAGNOSTICS has $address as \"$item\", docs/failures.md as \"$operation\""
done < <(grep '^| 0C5A:' "$failures")
# korvanel-brand(1): as clean, with its version.
brand_page="$scratch/root/usr/share/man/man1/korvanel-brand.1.gz"
[ -f "$brand_page" ] || fail "no compressed korvanel-brand(1) installed"
lint=$(mandoc -Tlint "$brand_page" 2>&1) || fail "mandoc -Tlint korvanel-brand(1): $lint"
[ -z "$lint" ] || fail "mandoc -Tlint korvanel-brand(1): $lint"
warnings=$(zcat "$brand_page" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || fail "groff -ww korvanel-brand(1): $warnings"
zcat "$brand_page" | grep -q "^\.TH KORVANEL-BRAND 1 .* \"korvanel $version\"" ||
  fail "korvanel-brand(1) does not carry the version $version"
echo "man page: all checks passed"
