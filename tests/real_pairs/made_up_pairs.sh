#!/usr/bin/env bash
# Small made-up pairs, each standing in for a failure that the real release
# pairs (release_forms.sh) showed, with the same checks (pair_checks.sh), so
# that it is caught where nothing can be fetched.
#
#   same-size: a file of the same size as its original, changed only well
#     before its end, as esbuild 0.19.11 -> 0.19.12 and openssl 3.0.20 ->
#     3.0.22 are. The inline script tests only the bytes around each change,
#     so its original one byte shorter passed every test and was patched into
#     the changed file less its last byte (status 0).
#
# Usage: made_up_pairs.sh WELPOR WELPOR_DIFF WORK_FOLDER
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=fetch.sh
source "$here/fetch.sh"
# shellcheck source=pair_checks.sh
source "$here/pair_checks.sh"

welpor=$(realpath "$1")
welpor_diff=$(realpath "$2")
prepare_work "$3"

# N bytes of a fixed pseudo-random sequence: like compiled code, and unlike a
# pattern, no stretch of them stands elsewhere too.
made_up_bytes() {
  local i state=1 octal
  for ((i = 0; i < $1; i++)); do
    state=$(((state * 1103515245 + 12345) % 2147483648))
    printf -v octal '%03o' $((state >> 16 & 255))
    printf '%b' "\\0$octal"
  done
}

# flipped FILE AT COUNT: FILE with the top bit of COUNT bytes from AT flipped.
flipped() {
  head -c "$2" "$1"
  tail -c +$(($2 + 1)) "$1" | head -c "$3" | tr '\000-\177\200-\377' '\200-\377\000-\177'
  tail -c +$(($2 + $3 + 1)) "$1"
}

mkdir "$work/same-size"
(
  cd "$work/same-size"
  made_up_bytes 4096 >old
  flipped old 1000 300 >new
  # Another version differs at a byte the inline script tests, as the real
  # ones do: one that differs only where no script line looks is refused by
  # the bundle alone.
  flipped old 995 1 >other
)
check_pair same-size "$work/same-size"
exit "$failed"
