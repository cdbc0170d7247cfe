#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Each cron line of the README, docs/scheduling.md and korvanel(1), run as cron runs it: through
# /bin/sh, as the board's user (nobody, when the test runs as root), with cron's environment and
# no input, against a copy of the program at the path the line names and a display directory in
# a scratch root. It must write
# the bulletin silently, and on a refused bulletin put the report on standard output, which cron
# mails, or in the log the line names.
# Usage: readme_cron_test.sh KORVANEL SOURCE_DIR
set -euo pipefail
korvanel=$1 source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
chmod 755 "$scratch"

mapfile -t lines < <(sed -n 's/^    \(1 0 \* \* \* .*\)$/\1/p' "$source_dir/README.md" \
  "$source_dir/docs/scheduling.md"; sed -n 's/^\(1 0 \* \* \* .*\)$/\1/p' "$source_dir/man/korvanel.1.in")
((${#lines[@]} >= 4)) ||
  fail "the README, docs/scheduling.md and korvanel(1) show fewer than four cron lines"
as_user=() user=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups) user=nobody
fi
home="$scratch/home"
board="$scratch/srv/bbs/display"

as_cron() {  # COMMAND: what cron would run, with its environment
  (cd "$home" && "${as_user[@]}" env -i HOME="$home" LOGNAME="$user" SHELL=/bin/sh \
    PATH=/usr/bin:/bin /bin/sh -c "$1" </dev/null 2>&1)
}

for line in "${lines[@]}"; do
  read -r _ _ _ _ _ command <<<"$line"
  program=$(grep -o '/usr[a-z/]*/bin/korvanel' <<<"$command") || fail "no program path in: $line"
  mkdir -p "$scratch$(dirname "$program")" "$home" "$board"
  cp "$korvanel" "$scratch$program"
  [ ${#as_user[@]} -eq 0 ] || chown -R 65534:65534 "$board" "$home"
  staged=${command//\/srv\/bbs\/display/$board}
  staged=${staged//$program/$scratch$program}
  log=/dev/null  # where the report goes, besides the mail: the log in the home the line names
  if [[ $command =~ \>\>\"\$HOME/([^\"]+)\" ]]; then log="$home/${BASH_REMATCH[1]}"; fi

  rm -f "$board/quotes.bbs" "$home"/*.log
  status=0 output=$(as_cron "$staged") || status=$?
  [ "$status" -eq 0 ] && [ -z "$output" ] && [ ! -s "$log" ] ||
    fail "\"$line\" ended with status $status, saying: $output$(cat "$log")"
  [ "$(wc -l <"$board/quotes.bbs")" -eq 3 ] || fail "\"$line\" wrote no bulletin"

  chmod 444 "$board/quotes.bbs"
  status=0 output=$(as_cron "$staged") || status=$?
  [ "$log" = /dev/null ] || { report=$output; output=$(cat "$log"); }
  [ "$status" -eq 1 ] && grep -q 'Path/File access error in module KORVANEL' <<<"$output" ||
    fail "\"$line\" on a read-only bulletin: status $status, saying: $output"
  [ "$log" = /dev/null ] || [ -z "$report" ] || fail "\"$line\" mailed, besides its log: $report"
  chmod 644 "$board/quotes.bbs"
done
echo "cron lines: all ${#lines[@]} ran as the board's user"
