#!/bin/sh
# Runs the AUD reader's fuzz target for a bounded time from a few small songs.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
. "$(dirname "$0")/bounded_run.sh"
# Mode byte, then: rate 22050, data size 24, uncompressed size 64, flags,
# type 99, one chunk of 16 bytes.
chunk='\020\000\100\000\257\336\000\000\001\043\105\147\211\253\315\357\376\334\272\230\166\124\062\020'
printf "\000\042\126\030\000\000\000\100\000\000\000\000\143$chunk" >"$work/corpus/mono"
printf "\001\042\126\030\000\000\000\100\000\000\000\001\143$chunk" >"$work/corpus/stereo_loop"
printf "\006\021\053\040\000\000\000\100\000\000\000\000\143$chunk\000\000\000\000\000\000\000\000" \
  >"$work/corpus/member_empty_chunk"
run_fuzzer
