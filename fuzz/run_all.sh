#!/bin/bash
# Runs the fuzz targets for a given time on a given number of workers each,
# all targets at once, and reports per target its time, executions, peak
# memory, crashes and slow inputs (libFuzzer's slow-unit files, reported but
# no failure). Exits 1 when any target crashed (or did not run).
#
#   fuzz/run_all.sh <build dir> <seconds> <workers> <work dir> [target...]
#
# <build dir> is the main build (its tests/mapload_fuzz holds the fuzz
# project's programs, its tests/ the seed writers). Every *_fuzz program
# there runs unless targets are named. Seeds: seed_corpus below, or an
# empty corpus for a target it does not know. Each target gets
# <work dir>/<target>/ with corpus/, artifacts/ and the workers' logs.
# FUZZ_FD_LIMIT, when set, caps the open descriptors of each target (a
# target that leaks one per input soon fails). Start long runs with nice;
# stdin is closed for the targets. Sanitizer
# options of your own (for example quarantine_size_mb=64, so that many
# workers fit in memory) come from FUZZ_ASAN_OPTIONS. FUZZ_TIMEOUT sets
# libFuzzer's per-input timeout in seconds (30 by default; a loaded machine
# that stalls for longer makes every worker report a timeout at once).
set -u
build=${1:?usage: run_all.sh <build dir> <seconds> <workers> <work dir> [target...]}
seconds=${2:?seconds}
workers=${3:?workers}
work=${4:?work dir}
shift 4
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
fuzzdir=$build/tests/mapload_fuzz
mkdir -p "$work" && work=$(cd "$work" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$fuzzdir"/*_fuzz; do [ -x "$f" ] && targets+=("$(basename "$f")"); done
fi

# Writes the seeds of one target into its corpus directory.
seed_corpus() {
  local name=$1 corpus=$2
  case $name in
    mapload_fuzz) "$build/tests/mapfuzz_seeds" "$corpus" ;;
    scry_fuzz) "$build/tests/scryfuzz_seeds" "$corpus" ;;
    scryc_fuzz) cp "$root"/plom/scripts/*.scr "$corpus"/ ;;
    pe_fuzz)
      printf 'integer g = 5\nfunction main\n  integer i\n  for i = 1 to g\n    add g + i\n  next\nend\n' > "$corpus/s1"
      printf 'function main\n  if g > 3\n    let g = 1\n  else\n    let g = 2\n  endif\nend\n' > "$corpus/s2" ;;
    loaders_fuzz)
      # Selector byte: low bits the loader (0 CEL, 1 PCX, 2 JPEG, 3 light map, 4 WAV).
      { printf '\000'; cat "$root/plom/warning.cel"; } > "$corpus/cel"
      { printf '\001'; cat "$root/plom/slider1.pcx"; } > "$corpus/pcx"
      { printf '\003'; cat "$root/plom/warning.cel"; } > "$corpus/light"
      printf '\004RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\021\053\000\000\021\053\000\000\001\000\010\000data\000\000\000\000' > "$corpus/wav" ;;
    talk_fuzz)
      # Eight key bytes (1..9, 0, ESC, space), then the page file.
      { printf '\000\001\000\012\000\000\000\000'; cat "$root/plom/owner.txt"; } > "$corpus/owner"
      { printf '\000\000\000\000\000\000\000\000'
        printf '[page="start"]\nHi $PLAYER.\n[if met]Again.\n[set met]\n[link="Go"]\n[linkto="b"]\n[endpage]\n'
        printf '[page="b"]\n[goto="start"]\n[nextpage="exit"]\n[endpage]\n'; } > "$corpus/pages" ;;
    listfile_fuzz)
      printf -- '-mapfile demo\n-console_h 40\n# note\n-start_hour 9 -start_minute 30\n-file a.rar b.rar\n-view_w 8\n' > "$corpus/ini" ;;
    rar_fuzz) "$build/tests/rar_fixture" "$corpus/fixture.rar" ;;
    resource_fuzz) cp "$root/plom/resource.txt" "$corpus/resource.txt" ;;
    wendle_fuzz)
      cp "$root/plom/owner.txt" "$corpus/owner.txt"
      printf '[page="start"]\n[linkto="gone"]\n[goto="start"]\n[endpage]\n' > "$corpus/broken" ;;
  esac
}

pids=()
for name in "${targets[@]}"; do
  dir=$work/$name
  rm -rf "$dir" && mkdir -p "$dir/corpus" "$dir/artifacts"
  seed_corpus "$name" "$dir/corpus"
  (
    cd "$dir" || exit 1
    if [ -n "${FUZZ_FD_LIMIT:-}" ]; then ulimit -n "$FUZZ_FD_LIMIT" || exit 1; fi
    start=$(date +%s)
    ASAN_OPTIONS=alloc_dealloc_mismatch=0:detect_leaks=0${FUZZ_ASAN_OPTIONS:+:$FUZZ_ASAN_OPTIONS} "$fuzzdir/$name" -max_total_time="$seconds" \
      -jobs="$workers" -workers="$workers" -detect_leaks=0 -rss_limit_mb=1024 -timeout="${FUZZ_TIMEOUT:-30}" \
      -artifact_prefix="$dir/artifacts/" -print_final_stats=1 "$dir/corpus" < /dev/null > "$dir/run.log" 2>&1
    echo $(( $(date +%s) - start )) > "$dir/seconds"
  ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

status=0
printf '%-16s %8s %14s %8s %8s %7s %5s\n' target seconds executions workers rss_mb crashes slow
for name in "${targets[@]}"; do
  dir=$work/$name
  logs=("$dir"/fuzz-*.log)
  [ -e "${logs[0]}" ] || logs=("$dir/run.log")
  execs=$(cat "${logs[@]}" | tr -d '\000' | awk '/stat::number_of_executed_units:/ {s += $2} END {print s + 0}')
  ran=$(cat "${logs[@]}" | grep -a -c 'stat::number_of_executed_units:')
  rss=$(cat "${logs[@]}" | awk '/stat::peak_rss_mb:/ {if ($2 > m) m = $2} END {print m + 0}')
  # A worker that ran out of descriptors cannot write its artifact: its
  # log's SUMMARY line counts as well.
  crashes=$(find "$dir/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/artifacts" -type f -name 'slow-unit-*' | wc -l)
  reported=$(grep -l -a '^SUMMARY: ' "${logs[@]}" | wc -l)
  [ "$reported" -gt "$crashes" ] && crashes=$reported
  printf '%-16s %8s %14s %8s %8s %7s %5s\n' "$name" "$(cat "$dir/seconds" 2>/dev/null)" "$execs" "$ran" "$rss" \
    "$crashes" "$slow"
  if [ "$crashes" -ne 0 ] || [ "$ran" -eq 0 ]; then
    status=1
    find "$dir/artifacts" -type f ! -name 'slow-unit-*' | sed 's/^/  artifact: /'
    grep -h -a -m1 -A3 -E 'ERROR: |runtime error|deadly signal' "${logs[@]}" | head -20 | sed 's/^/  /'
  fi
done
exit $status
