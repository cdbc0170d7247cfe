#!/bin/sh
# SPDX-License-Identifier: ISC
# Runs one fuzz target for SECONDS from the checked-in CORPUS, whose new inputs go to WORK (the
# corpus in the tree is never written); a crash's input is kept in WORK and fails the test.
# Usage: run_fuzzer.sh TARGET CORPUS WORK SECONDS
set -eu
target=$1 corpus=$2 work=$3 seconds=$4
mkdir -p "$work/found"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/found" "$corpus"
