#!/bin/bash
# Writes the fixture archive and asks bsdtar (libarchive) to list it and to
# extract both members: a standard reader must accept the block layout, the
# header checksums and the stored bytes. Usage: check_bsdtar.sh <rar_fixture>
set -u
fixture=${1:?usage: check_bsdtar.sh <rar_fixture>}
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

"$fixture" "$tmp/fixture.rar" || { echo "rar_fixture failed"; exit 1; }
listing=$(bsdtar -tf "$tmp/fixture.rar") || { echo "bsdtar could not list the archive"; exit 1; }
echo "$listing"

grep -qx 'a.txt' <<<"$listing" || { echo "a.txt missing from the listing"; exit 1; }
# libarchive turns the "\" of a Windows-made name into "/".
second=$(grep -x -e 'dir/b.txt' -e 'dir\\b.txt' <<<"$listing" | head -n 1)
[ -n "$second" ] || { echo "dir\\b.txt missing from the listing"; exit 1; }

[ "$(bsdtar -xOf "$tmp/fixture.rar" a.txt)" = "first member" ] || { echo "a.txt extracts wrong"; exit 1; }
[ "$(bsdtar -xOf "$tmp/fixture.rar" "$second")" = "second member" ] || { echo "$second extracts wrong"; exit 1; }
echo "ok"
