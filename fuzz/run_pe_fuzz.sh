#!/bin/sh
# Runs the PE compiler's fuzz target for a bounded time.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
. "$(dirname "$0")/bounded_run.sh"
printf 'integer g = 5\nfunction main\n  integer i\n  for i = 1 to g\n    add g + i\n  next\nend\n' > "$work/corpus/seed1.pe"
printf 'function main\n  if g > 3\n    let g = 1\n  else\n    let g = 2\n  endif\nend\n' > "$work/corpus/seed2.pe"
run_fuzzer
