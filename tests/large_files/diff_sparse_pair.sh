#!/usr/bin/env bash
# welpor-diff on a pair of sparse files just over 4 GiB, a few KiB of data at
# offsets about 2^31, 2^32 and the end: once with some bytes changed (same
# size, applied in place) and once with an insert past 4 GiB too (rebuilt
# into a copy). Each
# script is made under `ulimit -f` of 400 MiB, so that welpor-diff writing
# anything of the files' size fails, and must name offsets past 0xffffffff
# whole; each applied result must equal the changed file (cmp).
#
# RLIMIT_FSIZE bounds the offsets a process writes at, not the blocks its
# files take: a write at 4 GiB fails under it even inside a sparse file.
# welpor runs under a limit of the result's size plus 1 MiB instead.
#
# Usage: diff_sparse_pair.sh WELPOR WELPOR_DIFF WORK_FOLDER
# Exits 77 (skipped) where the file system keeps no holes.
set -euo pipefail

welpor=$(realpath "$1")
welpor_diff=$(realpath "$2")
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"
trap 'rm -rf "$work"' EXIT

size=$(((4 << 30) + (1 << 20)))
diff_limit_kib=$((400 << 10))
# Where the data stands: across 2^31, across 2^32, past it, and by the end.
data_offsets=($(((1 << 31) - 1500)) $(((1 << 32) - 2000)) $(((1 << 32) + 0x45678)) $((size - 3000)))
data_length=3000

# chunk OFFSET LENGTH: LENGTH bytes of text that tells where it was written.
chunk() {
  local line="welpor-diff sparse pair, chunk at $1;" text=""
  while ((${#text} < $2)); do text+=$line; done
  printf '%s' "${text:0:$2}"
}

# put FILE OFFSET: writes BYTES (standard input) at OFFSET, changing no other byte.
put() { dd of="$1" bs=64K seek="$2" oflag=seek_bytes conv=notrunc status=none; }

# The original: 4 GiB of holes and the data chunks.
truncate -s "$size" original.bin
for at in "${data_offsets[@]}"; do chunk "$at" "$data_length" | put original.bin "$at"; done

# Some bytes changed in three chunks, two of them past 4 GiB.
cp --sparse=always original.bin changed.bin
printf 'CHANGED' | put changed.bin $(((1 << 31) + 10))
printf 'changed past 4 GiB' | put changed.bin $(((1 << 32) + 0x45678 + 1000))
printf 'last' | put changed.bin $((size - 10))

# The original with those changes and 5 bytes inserted past 4 GiB: every
# chunk after it 5 bytes further on.
insert_at=$(((1 << 32) + 0x40000))
truncate -s $((size + 5)) inserted.bin
for at in "${data_offsets[@]}"; do
  shifted=$at
  ((at >= insert_at)) && shifted=$((at + 5))
  chunk "$at" "$data_length" | put inserted.bin "$shifted"
done
printf 'CHANGED' | put inserted.bin $(((1 << 31) + 10))
printf 'INSRT' | put inserted.bin "$insert_at"
printf 'changed past 4 GiB' | put inserted.bin $(((1 << 32) + 0x45678 + 1000 + 5))

for file in original.bin changed.bin inserted.bin; do
  allocated=$(($(stat -c '%b * %B' "$file")))
  if ((allocated > 64 << 20)); then
    echo "skipped: the file system keeps no holes ($file takes $allocated bytes)"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# make_script NAME CHANGED [OPTION]: the bundle NAME.pat (and NAME.pat.data),
# or with OPTION the form it names, from original.bin to CHANGED, under the
# file size limit.
make_script() {
  local status=0
  (ulimit -S -f "$diff_limit_kib" && exec "$welpor_diff" ${3:+"$3"} -o "$1.pat" original.bin "$2") || status=$?
  if ((status != 0)); then
    fail "welpor-diff $1 ended with $status"
    return 1
  fi
  local data=0
  [ -e "$1.pat.data" ] && data=$(stat -c %s "$1.pat.data")
  echo "$1: script of $(stat -c %s "$1.pat") bytes, data file of $data bytes"
  grep -Eq '^[<>]?0x1[0-9a-f]{8} ' "$1.pat" || fail "$1.pat has no command past 0xffffffff"
}

# apply LIMIT_BYTES ARGUMENTS...: welpor under a file size limit of LIMIT_BYTES.
apply() {
  local limit=$1 status=0
  shift
  (ulimit -S -f $(((limit >> 10) + 1024)) && exec "$welpor" "$@") >apply.out 2>&1 || status=$?
  if ((status != 0)); then
    fail "welpor $* ended with $status: $(tail -n 3 apply.out)"
    return 1
  fi
}

if make_script same-size changed.bin; then
  cp --sparse=always original.bin patched.bin
  if apply "$size" patched.bin same-size.pat; then
    cmp patched.bin changed.bin || fail "the file patched in place is not changed.bin"
  fi
fi
rm -f patched.bin

if make_script insert inserted.bin; then
  if apply $((size + 5)) -o rebuilt.bin original.bin insert.pat; then
    cmp rebuilt.bin inserted.bin || fail "the rebuilt copy is not inserted.bin"
  fi
fi

((failures == 0)) || exit 1
echo "both scripts made and applied"
