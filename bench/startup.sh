#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# What one run costs against a minimal C program that makes the same durable sequence of calls
# (baseline.c): instructions under callgrind and system calls under strace, both repeatable on a
# noisy machine. Usage: bench/startup.sh [path/to/korvanel]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvanel=$(realpath "${1:-$here/../build/default/korvanel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/baseline" "$here/baseline.c"

instructions() {
  (cd "$work/board" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1) |
    sed -n 's/.*Collected : *//p'
}
syscalls() {
  (cd "$work/board" && strace -c -o "$work/counts" "$1" && awk '/total/ {print $4}' "$work/counts")
}

mkdir "$work/board"
printf ' \r\nold\r\n\r\n' >"$work/board/quotes.bbs"
printf '%-10s %14s %10s\n' program instructions syscalls
for program in "$work/baseline" "$korvanel"; do
  printf '%-10s %14s %10s\n' "$(basename "$program")" "$(instructions "$program")" \
    "$(syscalls "$program")"
done | tee "$work/table"
awk 'NR==1 {i=$2; s=$3} NR==2 {printf "ratio      %14.2f %10.2f\n", $2/i, $3/s}' "$work/table"
