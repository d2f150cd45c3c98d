#!/usr/bin/env bash
# What one section costs in memory: runs welpor on scripts of many one-byte
# sections and prints, for each, the peak RSS (/usr/bin/time) and the cost
# a section, (peak - peak of a one-section run) / sections, against the
# bound of 1 KiB a section plus what the section writes (1 byte here). The
# figure includes the script's own bytes, which the run keeps (15 to 18 a
# section). It measures memory, not time: the runs take --no-sync, as a
# durable run's fsync of each section's target changes no figure here.
#
#   bench/section_memory.sh [WELPOR] [SECTIONS]
#
#   WELPOR    the binary (default: build/welpor of this repository)
#   SECTIONS  how many sections each script has (default 50000)
#
# The layouts: every section on one file at offsets 0..4095 in turn
# (`|t.bin|` then `N 0x41`), the same at offset 0 each time, sections that
# alternate between two files, and sections on the copy that the command
# line's `-o` makes. Each run's bytes are checked; a wrong byte or a
# failed run ends the script with status 1.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
WELPOR=${1:-$BENCH_DIR/../build/welpor}
SECTIONS=${2:-50000}
BOUND=$((1024 + 1))

[ -x "$WELPOR" ] || { echo "bench: no welpor binary at $WELPOR (build it first)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
WELPOR=$(cd "$(dirname "$WELPOR")" && pwd)/$(basename "$WELPOR")
WORK=$(mktemp -d "${TMPDIR:-/tmp}/welpor-section-memory.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# script NAME AWK-PROGRAM: writes NAME.pat, one section a line of awk's output.
script() {
  awk -v n="$SECTIONS" "BEGIN { for (i = 0; i < n; ++i) { $2 } }" > "$1.pat"
}
script one-section 'if (i == 0) printf "|t.bin|\n0 0x41\n"'
script same-file 'printf "|t.bin|\n%d 0x41\n", i % 4096'
script same-offset 'printf "|t.bin|\n0 0x41\n"'
script two-files 'printf "|%s|\n%d 0x41\n", (i % 2 ? "u.bin" : "t.bin"), int(i / 2) % 4096'
script on-copy 'printf "|c.bin|\n%d 0x41\n", i % 4096'

zeros() { head -c 4096 /dev/zero > "$1"; }
# all-a FILE COUNT: the first COUNT bytes of FILE are 'A', the rest of its 4096 zero.
all_a() {
  local want
  want=$( (head -c "$2" /dev/zero | tr '\0' 'A'; head -c $((4096 - $2)) /dev/zero) | cksum)
  [ "$(cksum < "$1")" = "$want" ] || { echo "bench: FAILED: wrong bytes in $1" >&2; exit 1; }
}
covered() { [ "$1" -lt 4096 ] && echo "$1" || echo 4096; }

# peak ARGS...: runs welpor in a fresh layout and prints its peak RSS in bytes.
peak() {
  rm -f t.bin u.bin c.bin
  zeros t.bin
  zeros u.bin
  local kib
  if ! kib=$(/usr/bin/time -f %M "$WELPOR" -q --no-sync "$@" 2>&1 >/dev/null); then
    echo "bench: FAILED: welpor $* ended with a failure" >&2
    exit 1
  fi
  echo $((kib * 1024))
}

base=$(peak t.bin one-section.pat)
printf '%-12s %9s %12s %14s\n' layout sections "peak RSS" "per section"
printf '%-12s %9d %10d K %14s\n' one-section 1 $((base / 1024)) "(the base)"
verdict=met
for layout in same-file same-offset two-files on-copy; do
  case $layout in
    on-copy) bytes=$(peak -o c.bin t.bin on-copy.pat); all_a c.bin "$(covered "$SECTIONS")"; all_a t.bin 0 ;;
    same-offset) bytes=$(peak t.bin same-offset.pat); all_a t.bin 1 ;;
    two-files) bytes=$(peak t.bin two-files.pat)
      all_a t.bin "$(covered $(((SECTIONS + 1) / 2)))"; all_a u.bin "$(covered $((SECTIONS / 2)))" ;;
    *) bytes=$(peak t.bin "$layout.pat"); all_a t.bin "$(covered "$SECTIONS")" ;;
  esac
  each=$(((bytes - base) / SECTIONS))
  [ "$each" -le "$BOUND" ] || verdict="NOT met"
  printf '%-12s %9d %10d K %12d B\n' "$layout" "$SECTIONS" $((bytes / 1024)) "$each"
done
echo "bound: at most $BOUND bytes a section (1 KiB plus the byte it writes): $verdict"
[ "$verdict" = met ]
