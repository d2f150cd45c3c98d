#!/usr/bin/env bash
# Counts the instructions each given welpor binary executes on workloads W2
# and W3 at run.sh's full size, under valgrind's callgrind, and prints a table
# of the totals (Ir) and of each binary's ratio to the first. Unlike a timing,
# a count does not move with the load of the machine, so small changes show.
#
#   bench/callgrind.sh BINARY...
#
# Every run must end with status 0 and leave the expected bytes in its target.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$BENCH_DIR/workloads.sh"

MiB=1048576
# run.sh's full mode.
W2_SIZE=$((64 * MiB)); W2_COUNT=100000
W3_TARGET_SIZE=$MiB; W3_REPS=30000; W3_LINES=10
WORKLOADS=(W2 W3)

die() { echo "callgrind.sh: $*" >&2; exit 1; }

[ $# -gt 0 ] || { sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 2; }
BINARIES=()
for binary in "$@"; do
  [ -x "$binary" ] || die "$binary is not an executable"
  BINARIES+=("$(realpath "$binary")")
done

if ! command -v valgrind >/dev/null; then
  command -v apt-get >/dev/null || die "valgrind not found; install it by hand"
  apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq valgrind >&2
fi
command -v cc >/dev/null || die "a C compiler (cc) is needed for gen.c"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/welpor-callgrind.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cc -O2 -Wall -o "$WORK/gen" "$BENCH_DIR/gen.c"

echo "generating W2 and W3 inputs in $WORK" >&2
mkdir "$WORK/W2" "$WORK/W3"
(cd "$WORK/W2" && w2_inputs "$WORK/gen" "$W2_SIZE" "$W2_COUNT")
(cd "$WORK/W3" && w3_inputs "$WORK/gen" "$W3_TARGET_SIZE" "$W3_REPS" "$W3_LINES")

# count WORKLOAD BINARY -> total Ir of one run on a fresh copy of the target
count() {
  local dir="$WORK/$1" status=0
  cp "$dir/target.bin" "$dir/welpor.bin"
  (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$dir/callgrind.out" \
    "$2" welpor.bin "${1,,}.pat" >/dev/null 2>"$dir/valgrind.log") || status=$?
  [ "$status" = 0 ] || { tail -5 "$dir/valgrind.log" >&2; die "$2 on $1 ended with $status"; }
  cmp -s "$dir/welpor.bin" "$dir/expected.bin" || die "$2 on $1 left wrong bytes in its target"
  awk '/^totals:/ { print $2 }' "$dir/callgrind.out"
}

declare -A IR=()
for binary in "${BINARIES[@]}"; do
  for workload in "${WORKLOADS[@]}"; do
    echo "counting $workload: $binary" >&2
    IR[$workload,$binary]=$(count "$workload" "$binary")
  done
done

width=6
for binary in "${BINARIES[@]}"; do [ ${#binary} -le "$width" ] || width=${#binary}; done
echo "Instructions (Ir) under callgrind; W2: $((W2_SIZE / MiB)) MiB target, $W2_COUNT one-byte replacements; W3: %iterate $W3_REPS over the $W3_LINES-line macro"
line=$(printf "%-${width}s" binary)
for workload in "${WORKLOADS[@]}"; do line+=$(printf ' %16s %8s' "${workload}_Ir" "/ first"); done
echo "$line"
first=${BINARIES[0]}
for binary in "${BINARIES[@]}"; do
  line=$(printf "%-${width}s" "$binary")
  for workload in "${WORKLOADS[@]}"; do
    line+=$(awk -v n="${IR[$workload,$binary]}" -v f="${IR[$workload,$first]}" \
      'BEGIN { printf " %16s %8.3f", n, n / f }')
  done
  echo "$line"
done
