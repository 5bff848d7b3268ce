#!/bin/sh
# Runs a fuzz target (the map loader's, the Scry runtime's) for a bounded time over fresh seeds.
# Arguments: the fuzz target, the seed writer, a work directory, seconds.
set -e
fuzzer=$1 seeds=$2 work=$3 seconds=${4:-20}
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
"$seeds" "$work/corpus"
ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" -detect_leaks=0 -rss_limit_mb=1024 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus"
