#!/usr/bin/env bash
# A round trip on a real release pair: two Debian builds of libcurl4's shared
# library, 7.88.1-10+deb12u5 and 7.88.1-10+deb12u15. welpor-diff makes the
# script and its undo from the real files, and welpor must turn each build
# into the other byte for byte.
#
# Usage: release_pair.sh WELPOR WELPOR_DIFF WORK_FOLDER
#
# The packages come with apt-get; where it cannot fetch them (no network, no
# package lists that know the versions, no apt-get) the test is skipped with
# status 77. They are kept in /tmp/welpor-real-pairs, one folder for every
# build, so that a machine downloads them once; each is put there whole by a
# rename within that folder, so runs at the same time need no lock and never
# see half a package.
set -euo pipefail

welpor=$1
welpor_diff=$2
work=$3

old_version=7.88.1-10+deb12u5
new_version=7.88.1-10+deb12u15
library=usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0
cache=/tmp/welpor-real-pairs

skip() {
  echo "SKIPPED: $*"
  exit 77
}

now() { date +%s.%N; }
seconds_since() { awk -v start="$1" -v end="$(now)" 'BEGIN { printf "%.2f s", end - start }'; }

if ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
  skip "apt-get and dpkg-deb are needed to fetch the packages"
fi

# Another user's folder could hold any file under the package's name: then
# the packages are fetched anew into the work folder.
mkdir -p "$cache" 2>/dev/null || true
if [ ! -d "$cache" ] || [ -L "$cache" ] || [ ! -O "$cache" ] || [ ! -w "$cache" ]; then
  cache=$work/downloads
fi

rm -rf "$work"
mkdir -p "$work"
mkdir -p "$cache"

package() { echo "$cache/libcurl4_$1_amd64.deb"; }

# Downloads the package of `version` where it is not kept yet.
fetch() {
  local version=$1
  local deb
  deb=$(package "$version")
  if [ ! -f "$deb" ]; then
    local part
    part=$(mktemp -d "$cache/.download.XXXXXX")
    if ! (cd "$part" && apt-get download "libcurl4:amd64=$version") >"$part/log" 2>&1; then
      sed 's/^/  apt-get: /' "$part/log" >&2
      rm -rf "$part"
      skip "apt-get cannot download libcurl4 $version (no network, or its package lists do not know that version: apt-get update)"
    fi
    mv -f "$part"/libcurl4_*.deb "$deb"
    rm -rf "$part"
  fi
}

start=$(now)
fetch "$old_version"
fetch "$new_version"
echo "packages: $(seconds_since "$start") (in $cache)"

unpack() {
  dpkg-deb -x "$1" "$work/$2-root"
  cp "$work/$2-root/$library" "$work/$2.so"
}
unpack "$(package "$old_version")" old
unpack "$(package "$new_version")" new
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
