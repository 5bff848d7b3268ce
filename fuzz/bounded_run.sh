# The shared part of the fuzz targets' bounded runs (run_*_fuzz.sh), sourced
# once the script has set $fuzzer, $work and $seconds: a fresh work
# directory, corpus/ for the seeds and artifacts/ for the findings.
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"

# Runs the target over its corpus for $seconds; leaks are no findings here.
run_fuzzer() {
  ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -max_total_time="$seconds" -detect_leaks=0 -rss_limit_mb=1024 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus"
}
