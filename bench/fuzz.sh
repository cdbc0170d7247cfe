#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Runs every fuzz target longer than the suite does, from the corpus in the tree, each on its
# own core, and prints each one's executions and what it found. Builds the fuzz preset first.
# Usage: bench/fuzz.sh [SECONDS per target, 600 by default]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null
work=$(mktemp -d)
runs=()
for corpus in tests/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  tests/fuzz/run_fuzzer.sh "build/fuzz/tests/fuzz/${target}_fuzz" "$corpus" "$work/$target" \
    "$seconds" >"$work/$target.log" 2>&1 &
  runs+=($!)
done
status=0
for run in "${runs[@]}"; do wait "$run" || status=1; done
for log in "$work"/*.log; do
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  found=$(grep -c '^==[0-9]*== ERROR' "$log" || true)
  printf '%-14s %12s runs %3s crashes\n' "$(basename "$log" .log)" "${executed:-?}" "$found"
done
echo "logs and any crashing input: $work"
exit "$status"
