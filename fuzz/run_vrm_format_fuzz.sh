#!/bin/sh
# Runs the script format fuzz target for a bounded time from a few formats.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
printf '\003n=%%d %%s %%x|' >"$work/corpus/plain"
printf '\002%%*.*f %%-+#05e %%%%' >"$work/corpus/stars"
printf '\000%%n%%5000d%%.9999s%%lld' >"$work/corpus/refused"
ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" -detect_leaks=0 -rss_limit_mb=1024 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus"
