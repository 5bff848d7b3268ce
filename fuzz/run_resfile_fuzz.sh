#!/bin/sh
# Runs the resource file fuzz target for a bounded time over fresh seeds.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
. "$(dirname "$0")/bounded_run.sh"
base='SECTION: sprites\nhero hero.cel\nwall wall.cel\nSECTION: sequences\nquickname hs hero\n'
base="${base}name walker\nloop\nspeed 3\noverlay wall\nframelist:\nhero\nwall\nend\n"
base="${base}SECTION: code\nall_dead dead.vrm\nSECTION: scripts\nmain.pe\n"
printf "${base}SECTION: characters\nname player\ndown walker\nhp 10\nbehave walk\nIfUsed use_door\nperson\nfemale\nquantity 3\nsetsolid V 0 0 1 1\ncontains hero\n" \
  > "$work/corpus/seed1.txt"
printf "${base}SECTION: characters\nname a b\nIfTriggered walk\nchimney\nno_resurrect\nSECTION: tiles\nname grass\nsequence hs\ndescription \"Green\"\nscroll -1 2\nwater\n" \
  > "$work/corpus/seed2.txt"
printf "${base}SECTION: characters\nname c\nSECTION: sounds\nbang bang.wav nodrift\nSECTION: music\ntheme t.aud loop\nSECTION: rooftiles\nwall.cel stand_under\nSECTION: lightmaps\nhero.cel\n" \
  > "$work/corpus/seed3.txt"
run_fuzzer </dev/null
