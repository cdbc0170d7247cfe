#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The README's from-source line as a sysop runs it, as root, on a copy of the source and a
# throw-away /usr (an overlay in a mount namespace of the test's own): it builds the program with
# the board's name and number, installs it as /usr/local/bin/korvanel, with units that name it,
# and runs it once in the display directory as that directory's owner (nobody here). Without the
# name and number it says how to give them and writes nothing.
# Usage: readme_source_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
skip() {  # in the words the test script lists skipped tests by
  echo "readme_source ... skipped '$*'"
  exit 77
}
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "installing in /usr/local, even in a namespace of its own, needs root"
refusal=$(unshare --mount --propagation private true 2>&1) ||
  skip "no private mount namespace here: $refusal"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

line=$(sed -n 's|^    \(cd /srv/bbs/display && ~/korvanel/scripts/build-and-run.sh .*\)$|\1|p' \
  "$source_dir/README.md")
[ -n "$line" ] || fail "the README shows no build-and-run line run in /srv/bbs/display"
mkdir "$scratch/korvanel"
tar -C "$source_dir" --exclude=./build --exclude=./.git -c . | tar -x -C "$scratch/korvanel"
board="$scratch/srv/bbs/display"
install -d -o nobody -g nogroup "$board"
staged=${line//\/srv\/bbs\/display/$board}
staged=${staged//\~\/korvanel/$scratch/korvanel}

cat >"$scratch/sysop.sh" <<SYSOP
set -u
mkdir -p "$scratch/usr/up" "$scratch/usr/work"
mount -t overlay overlay -o "lowerdir=/usr,upperdir=$scratch/usr/up,workdir=$scratch/usr/work" /usr ||
  exit 77
status=0
(cd "$board" && "$scratch/korvanel/scripts/build-and-run.sh") >bare.txt 2>&1 || status=\$?
echo "bare: status \$status \$(ls -A "$board")"
$staged >run.txt 2>&1 || { echo "run failed, status \$?:"; cat run.txt; exit 1; }
echo "said: \$(tail -n 1 run.txt)"
echo "copy: \$(korvanel-brand --show /usr/local/bin/korvanel)"
echo "unit: \$(grep '^ExecStart=' /usr/local/lib/systemd/system/korvanel@.service)"
SYSOP
host_copy=$([ -e /usr/local/bin/korvanel ] && echo there || echo none)
status=0
report=$(cd "$scratch" && unshare --mount --propagation private sh "$scratch/sysop.sh") ||
  status=$?
[ "$status" -ne 77 ] || skip "overlayfs cannot be mounted here"
[ "$status" -eq 0 ] || fail "the README's line failed: $report"
grep -qx 'bare: status 2 ' <<<"$report" ||
  fail "without the name and number, it did not refuse, or wrote: $report$(cat "$scratch/bare.txt")"
grep -q 'Usage: build-and-run.sh NAME NUMBER' "$scratch/bare.txt" ||
  fail "without the name and number, it did not say how to give them: $(cat "$scratch/bare.txt")"
grep -qx 'copy: Northern Lights BBS (907) 555-0172' <<<"$report" ||
  fail "/usr/local/bin/korvanel is not built with the README's board: $report"
grep -qx 'unit: ExecStart=/usr/local/bin/korvanel' <<<"$report" ||
  fail "the installed service does not run /usr/local/bin/korvanel: $report"
grep -q "replaced quotes.bbs in $board as nobody\$" <<<"$report" ||
  fail "it did not say what it replaced, and as whom: $report"
[ "$(stat -c %U "$board/quotes.bbs")" = nobody ] || fail "the bulletin is not the directory owner's"
[ "$(tail -n 1 "$board/quotes.bbs")" = $' Northern Lights BBS (907) 555-0172\r' ] ||
  fail "the bulletin does not sign off as the README's board: $(tail -n 1 "$board/quotes.bbs")"
[ "$(test -e /usr/local/bin/korvanel && echo there || echo none)" = "$host_copy" ] ||
  fail "the install reached this system's own /usr/local/bin"
echo "readme_source: built with the board's name and number, installed in /usr/local, and run" \
  "once as the directory's owner"
