#!/bin/sh
# Runs the savegame reader's fuzz target for a bounded time; the target
# writes its own seeds, a valid savegame, into the fresh corpus.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
. "$(dirname "$0")/bounded_run.sh"
export SAVEGAME_FUZZ_SEEDS="$work/corpus"
run_fuzzer
