#!/usr/bin/env bash
# A sparse original of 1 GiB with a few KiB of data stays sparse when a
# section that inserts bytes rebuilds it into a copy: the copy allocates at
# most the original's blocks, a block for the inserted bytes and two blocks
# for each stretch of data, and holds the bytes a full copy would. A patch in
# place of a byte inside a hole allocates no more than the blocks it writes.
# Exits 77 where the file system keeps no holes, or has no room for a copy
# that would write them.
#
# Usage: sparse_copy.sh WELPOR
set -euo pipefail

welpor=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/welpor-sparse.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

size=$((1 << 30))
# Where the data lies, and how much: unaligned starts, one across a block
# edge, and a hole of 24 MiB after the last, which the copy ends in.
offsets=(0 $(((5 << 20) + 123)) $((300 << 20)) $(((700 << 20) + 4095)) $((1000 << 20)))
lengths=(2048 3000 4096 2048 1024)

skip() {
  echo "sparse_copy: skipped: $1"
  exit 77
}

fail() {
  echo "sparse_copy: FAILED: $1"
  exit 1
}

milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# A file of 1 MiB holding one byte takes less than half its size where the
# file system keeps holes.
truncate -s 1M probe
printf 'x' | dd of=probe conv=notrunc status=none
sync probe
[ $(($(stat -c '%b * %B' probe))) -lt $((512 << 10)) ] ||
  skip "the file system of $work keeps no holes"
rm probe

# A copy that wrote its holes would write the whole GiB: there must be room
# for it, and no file of the test may grow past the size of the copy.
free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
[ "$free_kib" -ge $((3 * size / 2 / 1024)) ] || skip "less than 1.5 GiB free in $work"
ulimit -f $((size / 1024 + 1024))

truncate -s "$size" original
for i in "${!offsets[@]}"; do
  head -c "${lengths[$i]}" /dev/urandom |
    dd of=original bs=64K seek="${offsets[$i]}" oflag=seek_bytes conv=notrunc status=none
done
sync original

printf '>0x10 1 2 3\n' >insert.pat
start=$(milliseconds)
"$welpor" -q -o copy original insert.pat || fail "welpor exited with $? on the insert"
took=$(($(milliseconds) - start))
sync copy

block=$(stat -c '%o' original)  # the file system's block, in bytes
unit=$(stat -c '%B' original)   # the unit of the allocated blocks, in bytes
original_blocks=$(stat -c '%b' original)
copy_blocks=$(stat -c '%b' copy)
allowed=$((original_blocks + (1 + 2 * ${#offsets[@]}) * block / unit))
echo "sparse_copy: the copy took $took ms and allocates $copy_blocks blocks of $unit bytes" \
  "(the original $original_blocks, at most $allowed allowed)"
[ "$(stat -c '%s' copy)" -eq $((size + 3)) ] || fail "the copy has $(stat -c '%s' copy) bytes"
[ "$copy_blocks" -le "$allowed" ] || fail "the copy allocates more than the original's data"
cmp copy <(head -c 16 original; printf '\001\002\003'; tail -c +17 original) ||
  fail "the copy differs from the original with the 3 bytes inserted"

# In place, two bytes written inside a hole take the blocks they touch and
# no more; the rest of the hole stays one.
place=$(((768 << 20) + 4095))
cp --sparse=always original expected
printf '\125\146' | dd of=expected bs=2 seek="$place" oflag=seek_bytes conv=notrunc status=none
printf '0x%x 0x55 0x66\n' "$place" >write.pat
before=$(stat -c '%b' original)
"$welpor" -q original write.pat || fail "welpor exited with $? on the write in place"
sync original
after=$(stat -c '%b' original)
echo "sparse_copy: in place, the original went from $before to $after blocks"
[ "$after" -le $((before + 2 * block / unit)) ] || fail "the write in place filled a hole"
cmp original expected || fail "the write in place left other bytes than the two written"
echo "sparse_copy: passed"
