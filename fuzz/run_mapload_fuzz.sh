#!/bin/sh
# Runs a fuzz target (the map loader's, the Scry runtime's) for a bounded time over fresh seeds.
# Arguments: the fuzz target, the seed writer, a work directory, seconds.
set -e
fuzzer=$1 seeds=$2 work=$3 seconds=${4:-20}
. "$(dirname "$0")/bounded_run.sh"
"$seeds" "$work/corpus"
run_fuzzer
