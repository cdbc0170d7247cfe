#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The service for real: systemd boots in a container (this machine's /usr with the installed
# package laid over it, a throw-away root), starts korvanel@srv-bbs-display.service once and
# exits with the run's status. The README's branded copy and its one drop-in, as written but for
# the board's user (nobody here): the sandbox must let that copy write the bulletin, as that
# user. As root, with no drop-in, it must replace a bulletin in a directory of another user's and
# keep its owner and mode; a refused bulletin must fail the unit with the report in the journal.
# Usage: service_run_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/booted_container.sh"
need_booted_container service_run
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:[A-Z]*=//p' "$build/CMakeCache.txt")
readme="$source_dir/README.md"

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
units="$scratch/units"
mkdir -p "$units/korvanel@srv-bbs-display.service.d" "$scratch/board"
cp "$scratch"/root/usr/lib/systemd/system/korvanel@.* "$units/"
# The container's end with the run.
dropins="$units/korvanel@srv-bbs-display.service.d"
printf '[Unit]\nSuccessAction=exit\nFailureAction=exit\n' >"$dropins/test.conf"
chown 65534:65534 "$scratch/board"

# The README's branding line, run as it stands on the installed files.
brand_line=$(sed -n 's/^    sudo \(korvanel-brand .* -o \/usr\/local\/bin\/korvanel .*\)$/\1/p' "$readme")
[ -n "$brand_line" ] || fail "the README shows no branding line with -o /usr/local/bin/korvanel"
mkdir -p "$scratch/root/usr/local/bin"
eval "$scratch/root/usr/bin/${brand_line//\/usr\//$scratch/root/usr/}" ||
  fail "the README's branding line failed: $brand_line"
# Its one drop-in, for the board's user and group here.
awk '/^    \[Service\]$/ { on = 1 } on && /^$/ { exit } on { print substr($0, 5) }' "$readme" |
  sed 's/^User=bbs$/User=nobody/; s/^Group=bbs$/Group=nogroup/' >"$dropins/board.conf"
grep -qx 'User=nobody' "$dropins/board.conf" && grep -qx 'Group=nogroup' "$dropins/board.conf" &&
  grep -qx 'ExecStart=/usr/local/bin/korvanel' "$dropins/board.conf" ||
  fail "the README's drop-in does not set the user, the group and the branded copy: $(cat "$dropins/board.conf")"

boot() {  # the container's exit status; its console in $scratch/console
  local status=0
  timeout -s KILL 90 systemd-nspawn --quiet --directory=/ --volatile=yes --register=no \
    --keep-unit --overlay-ro="/usr:$scratch/root/usr:/usr" --bind-ro="$units:/etc/systemd/system" \
    --bind="$scratch/board:/srv/bbs/display" --boot -- systemd.firstboot=off \
    systemd.journald.forward_to_console=1 systemd.unit=korvanel@srv-bbs-display.service \
    </dev/null >"$scratch/console" 2>&1 || status=$?
  echo "$status"
}

status=$(boot)
[ "$status" -eq 0 ] || fail "the service ended with status $status: $(tail -5 "$scratch/console")"
[ "$(wc -l <"$scratch/board/quotes.bbs")" -eq 3 ] || fail "the service wrote no bulletin"
[ "$(stat -c %u:%g "$scratch/board/quotes.bbs")" = 65534:65534 ] ||
  fail "the bulletin is not nobody's and nogroup's"
[ "$(tail -n 1 "$scratch/board/quotes.bbs")" = $' Northern Lights BBS (907) 555-0172\r' ] ||
  fail "the service did not run the branded copy: $(tail -n 1 "$scratch/board/quotes.bbs")"

mv "$dropins/board.conf" "$scratch/board.conf"
chmod 640 "$scratch/board/quotes.bbs"
before=$(stat -c %i "$scratch/board/quotes.bbs")
status=$(boot)
[ "$status" -eq 0 ] || fail "as root, the service ended with status $status: $(tail -5 "$scratch/console")"
[ "$(stat -c %i "$scratch/board/quotes.bbs")" != "$before" ] || fail "as root, nothing was replaced"
[ "$(stat -c %u:%g:%a "$scratch/board/quotes.bbs")" = 65534:65534:640 ] ||
  fail "as root, the bulletin became $(stat -c %u:%g:%a "$scratch/board/quotes.bbs")"
mv "$scratch/board.conf" "$dropins/board.conf"

chmod 444 "$scratch/board/quotes.bbs"
status=$(boot)
[ "$status" -eq 1 ] || fail "a refused bulletin: the service ended with status $status"
grep -aq 'Path/File access error in module KORVANEL at address 0C5A:0010' "$scratch/console" ||
  fail "the report did not reach the journal: $(tail -5 "$scratch/console")"
echo "service: ran for real as nobody and as root, and failed as it should on a read-only bulletin"
