#!/usr/bin/env bash
# A round trip on a real release pair: two Debian builds of libcurl4's shared
# library, 7.88.1-10+deb12u5 and 7.88.1-10+deb12u15. welpor-diff makes the
# script and its undo from the real files, and welpor must turn each build
# into the other byte for byte.
#
# Usage: release_pair.sh WELPOR WELPOR_DIFF WORK_FOLDER
#
# The packages come with apt-get and are kept as fetch.sh says; where they
# cannot be fetched the test is skipped with status 77.
set -euo pipefail
# shellcheck source=fetch.sh
source "$(dirname "${BASH_SOURCE[0]}")/fetch.sh"

welpor=$1
welpor_diff=$2

old_version=7.88.1-10+deb12u5
new_version=7.88.1-10+deb12u15
library=usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0

prepare_work "$3"

start=$(now)
fetch_deb libcurl4 "$old_version"
old_deb=$fetched
fetch_deb libcurl4 "$new_version"
new_deb=$fetched
echo "packages: $(seconds_since "$start") (in $cache)"

unpack "$old_deb" "$library" "$work/old.so"
unpack "$new_deb" "$library" "$work/new.so"
cd "$work"
echo "old.so: $(stat -c %s old.so) bytes ($old_version); new.so: $(stat -c %s new.so) bytes ($new_version)"
cmp -s old.so new.so && { echo "FAILED: the two builds are the same file"; exit 1; }

start=$(now)
"$welpor_diff" -o curl.pat --undo curl-undo.pat old.so new.so
echo "welpor-diff: $(seconds_since "$start"); curl.pat: $(stat -c %s curl.pat) bytes, curl-undo.pat: $(stat -c %s curl-undo.pat) bytes"

# Runs welpor on FROM with SCRIPT into OUT and checks OUT against EXPECTED.
check() {
  local from=$1 script=$2 out=$3 expected=$4
  local began
  began=$(now)
  "$welpor" -q -o "$out" "$from" "$script"
  if ! cmp "$out" "$expected"; then
    echo "FAILED: welpor $from $script does not give $expected"
    exit 1
  fi
  echo "welpor $script: $(seconds_since "$began"); $out is $expected byte for byte"
}
check old.so curl.pat p.so new.so
check new.so curl-undo.pat b.so old.so
