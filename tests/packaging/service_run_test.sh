#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The service for real: systemd boots in a container (this machine's /usr with the installed
# package laid over it, a throw-away root), starts korvanel@srv-bbs-display.service once and
# exits with the run's status. The README's branded copy and its drop-in, its lines run as written
# but for the board's user (nobody here): the sandbox must let that copy write the bulletin, as
# that user. With no drop-in the unit would run as root: it must fail, saying so in the journal,
# and write nothing; a refused bulletin must fail the unit with the report in the journal.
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
# Its drop-in's lines, from the mkdir to the end of the text tee writes, for the board's user and
# group here, with the units' folder where the container finds them.
awk '/^    sudo mkdir -p \/etc\/systemd\/system\/korvanel@\.service\.d$/ { on = 1 }
  on { print substr($0, 5) } on && /^    EOF$/ { exit }' "$readme" |
  sed "s/^sudo //; s|/etc/systemd/system|$units|g; s/^User=bbs\$/User=nobody/; s/^Group=bbs\$/Group=nogroup/" \
  >"$scratch/dropin.sh"
board_conf="$units/korvanel@.service.d/board.conf"
bash "$scratch/dropin.sh" >/dev/null || fail "the README's drop-in lines failed: $(cat "$scratch/dropin.sh")"
grep -qx 'User=nobody' "$board_conf" && grep -qx 'Group=nogroup' "$board_conf" &&
  grep -qx 'ExecStart=/usr/local/bin/korvanel' "$board_conf" ||
  fail "the README's drop-in does not set the user, the group and the branded copy: $(cat "$board_conf")"

boot() {  # the container's exit status; its console in $scratch/console
  local status=0
  # A name of its own: a container of / is named after the host, and containers of one name
  # share /run/systemd/nspawn/propagate/NAME, which the first to end takes away from the rest.
  timeout -s KILL 90 systemd-nspawn --quiet --directory=/ --volatile=yes --register=no \
    --machine="korvanel-$BASHPID-$RANDOM" \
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

# No drop-in: root's run, refused before the program starts, in a board with no bulletin yet.
mv "$board_conf" "$scratch/board.conf"
rm "$scratch/board/quotes.bbs"
boot >/dev/null  # its status is the main process's, which never started
grep -aq "korvanel@srv-bbs-display.service: Failed with result 'exit-code'" "$scratch/console" ||
  fail "with no User=, the unit did not fail: $(tail -5 "$scratch/console")"
grep -aq 'korvanel@srv-bbs-display.service will not run as root: name the board user in a drop-in, with User= and Group=' \
  "$scratch/console" || fail "with no User=, the journal does not say what to set: $(tail -5 "$scratch/console")"
[ -z "$(ls -A "$scratch/board")" ] || fail "with no User=, the run left: $(ls -l "$scratch/board")"
mv "$scratch/board.conf" "$board_conf"

install -o 65534 -g 65534 -m 444 /dev/null "$scratch/board/quotes.bbs"
status=$(boot)
[ "$status" -eq 1 ] || fail "a refused bulletin: the service ended with status $status"
grep -aq 'Path/File access error in module KORVANEL at address 0C5A:0010' "$scratch/console" ||
  fail "the report did not reach the journal: $(tail -5 "$scratch/console")"
echo "service: ran for real as nobody, refused root, and failed as it should on a read-only bulletin"
