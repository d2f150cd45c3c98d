#!/usr/bin/env bash
# The digest test against `openssl dgst -sha256`, side by side in one run:
# a cached file of SIZE MiB (1024 by default), the one-line script
# `?sha256 DIGEST` with its else line, welpor -q against the peer, each run
# ROUNDS times in turn (5 by default), the medians and their ratio. Target:
# welpor at most 1.1x the peer. The file is made in $TMPDIR (or /tmp) and
# removed at the end.
#
#   bench/digest.sh WELPOR [SIZE_MIB] [ROUNDS]
set -euo pipefail
# shellcheck source=timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

welpor=$(realpath "${1:?usage: bench/digest.sh WELPOR [SIZE_MIB] [ROUNDS]}")
size_mib=${2:-1024}
rounds=${3:-5}
command -v openssl >/dev/null || { echo "digest.sh: openssl is missing (apt-get install openssl)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/welpor-digest.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c $((size_mib * 1048576)) /dev/urandom > "$work/big.bin"
digest=$(openssl dgst -sha256 -r "$work/big.bin" | cut -d' ' -f1)
printf '?sha256 %s\n  not the expected file\n' "$digest" > "$work/s.pat"
cat "$work/big.bin" > /dev/null  # cached before any run is timed


: > "$work/peer.txt"
: > "$work/welpor.txt"
for ((round = 0; round < rounds; round++)); do
  seconds openssl dgst -sha256 "$work/big.bin" >> "$work/peer.txt"
  seconds "$welpor" -q "$work/big.bin" "$work/s.pat" >> "$work/welpor.txt"
done
peer=$(median < "$work/peer.txt")
ours=$(median < "$work/welpor.txt")
ratio=$(echo "$ours / $peer" | bc -l)
printf 'digest of a cached %d MiB file, medians of %d runs each\n' "$size_mib" "$rounds"
printf '  openssl dgst -sha256   %.3f s\n' "$peer"
printf '  welpor ?sha256         %.3f s   %.2fx\n' "$ours" "$ratio"
if (( $(echo "$ratio <= 1.1" | bc -l) )); then echo "target <= 1.1x: met"; else echo "target <= 1.1x: NOT met"; fi
