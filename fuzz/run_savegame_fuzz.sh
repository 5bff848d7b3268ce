#!/bin/sh
# Runs the savegame reader's fuzz target for a bounded time; the target
# writes its own seeds, a valid savegame, into the fresh corpus.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
SAVEGAME_FUZZ_SEEDS="$work/corpus" ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" \
  -detect_leaks=0 -rss_limit_mb=1024 -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus"
