#!/usr/bin/env bash
# A 64 MiB include into a copy against `cp` of the same bytes, side by side
# in one run: a cached file of SIZE MiB (64 by default), the one-line script
# `>^big.bin` run on an empty file into a copy, and `cp big.bin`, both
# without syncing (welpor --no-sync; cp does not sync), each ROUNDS times in
# turn (5 by default), the medians and their ratio, and a byte compare of
# the copy. Target: welpor at most 1.2x cp. The files are made in $TMPDIR
# (or /tmp) and removed at the end.
#
#   bench/include.sh WELPOR [SIZE_MIB] [ROUNDS]
set -euo pipefail
# shellcheck source=timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

welpor=$(realpath "${1:?usage: bench/include.sh WELPOR [SIZE_MIB] [ROUNDS]}")
size_mib=${2:-64}
rounds=${3:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/welpor-include.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c $((size_mib * 1048576)) /dev/urandom > big.bin
: > empty.bin
printf '>^big.bin\n' > s.pat
cat big.bin > /dev/null  # cached before any run is timed


: > peer.txt
: > welpor.txt
for ((round = 0; round < rounds; round++)); do
  rm -f copy.bin out.bin
  seconds cp big.bin copy.bin >> peer.txt
  seconds "$welpor" -q --no-sync -o out.bin empty.bin s.pat >> welpor.txt
done
cmp -s out.bin big.bin || { echo "include.sh: welpor's copy differs from big.bin" >&2; exit 1; }
peer=$(median < peer.txt)
ours=$(median < welpor.txt)
ratio=$(echo "$ours / $peer" | bc -l)
printf 'a cached %d MiB include into a copy, medians of %d runs each\n' "$size_mib" "$rounds"
printf '  cp                     %.3f s\n' "$peer"
printf '  welpor >^big.bin       %.3f s   %.2fx\n' "$ours" "$ratio"
if (( $(echo "$ratio <= 1.2" | bc -l) )); then echo "target <= 1.2x: met"; else echo "target <= 1.2x: NOT met"; fi
