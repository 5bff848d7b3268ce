#!/bin/sh
# Runs the script format fuzz target for a bounded time from a few formats.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
. "$(dirname "$0")/bounded_run.sh"
printf '\003n=%%d %%s %%x|' >"$work/corpus/plain"
printf '\002%%*.*f %%-+#05e %%%%' >"$work/corpus/stars"
printf '\000%%n%%5000d%%.9999s%%lld' >"$work/corpus/refused"
run_fuzzer
