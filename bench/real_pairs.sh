#!/usr/bin/env bash
# welpor-diff's bundles of real release pairs against the delta tools, side
# by side in one run: the npm package @esbuild/linux-x64 0.19.11 -> 0.19.12
# (package/bin/esbuild) and Debian's openssl 3.0.20-1~deb12u2 ->
# 3.0.22-1~deb12u2 (usr/bin/openssl). For each pair: the bundle's script and
# data file, their gzipped tar, `xdelta3 -e -9` and `bsdiff`; the time to
# make each and to apply each (welpor -o into a copy, --no-sync; xdelta3
# -d; bspatch), medians of ROUNDS runs (3 by default); and a byte compare
# of every result with the new file. Fetches with curl and apt-get download,
# installs xdelta3 and bsdiff with apt-get where they are missing.
#
#   bench/real_pairs.sh WELPOR WELPOR_DIFF [ROUNDS]
set -euo pipefail
# shellcheck source=timing.sh
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

welpor=$(realpath "${1:?usage: bench/real_pairs.sh WELPOR WELPOR_DIFF [ROUNDS]}")
welpor_diff=$(realpath "${2:?usage: bench/real_pairs.sh WELPOR WELPOR_DIFF [ROUNDS]}")
rounds=${3:-3}
for tool in xdelta3 bsdiff; do
  command -v "$tool" >/dev/null || apt-get install -y "$tool" >/dev/null
done

work=$(mktemp -d "${TMPDIR:-/tmp}/welpor-pairs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fetch_npm() {  # VERSION NAME: the esbuild binary of that version as NAME
  curl -sSf -o "npm-$1.tgz" "https://registry.npmjs.org/@esbuild/linux-x64/-/linux-x64-$1.tgz"
  mkdir "npm-$1" && tar xzf "npm-$1.tgz" -C "npm-$1"
  cp "npm-$1/package/bin/esbuild" "$2"
}
fetch_deb() {  # VERSION NAME: usr/bin/openssl of that version as NAME
  (mkdir "deb-$1" && cd "deb-$1" && apt-get download "openssl=$1" >/dev/null 2>&1)
  dpkg-deb -x "deb-$1"/openssl_*.deb "deb-$1/root"
  cp "deb-$1/root/usr/bin/openssl" "$2"
}
fetch_npm 0.19.11 esbuild.old
fetch_npm 0.19.12 esbuild.new
fetch_deb 3.0.20-1~deb12u2 openssl.old
fetch_deb 3.0.22-1~deb12u2 openssl.new

median_of() {  # the median wall time of ROUNDS runs of the command
  for ((round = 0; round < rounds; round++)); do seconds "$@"; done | median | xargs printf '%.3f'
}
size() { stat -c %s "$1"; }
same() { cmp -s "$1" "$2" && echo "right" || echo "WRONG BYTES"; }

for pair in openssl esbuild; do
  old=$pair.old new=$pair.new
  make_bundle=$(median_of "$welpor_diff" -o "$pair.pat" "$old" "$new")
  tar czf "$pair.tgz" "$pair.pat" $( [ -f "$pair.pat.data" ] && echo "$pair.pat.data")
  make_xd=$(median_of xdelta3 -e -9 -f -s "$old" "$new" "$pair.xd")
  make_bs=$(median_of bsdiff "$old" "$new" "$pair.bs")
  apply_w=$(median_of "$welpor" -q --no-sync -o "$pair.w.out" "$old" "$pair.pat")
  apply_x=$(median_of xdelta3 -d -f -s "$old" "$pair.xd" "$pair.x.out")
  apply_b=$(median_of bspatch "$old" "$pair.b.out" "$pair.bs")
  echo "$pair ($(size "$old") -> $(size "$new") bytes), medians of $rounds runs:"
  printf '  welpor bundle   script %9d + data %9d bytes, tar.gz %9d   make %6ss  apply %6ss  %s\n' \
    "$(size "$pair.pat")" "$(size "$pair.pat.data" 2>/dev/null || echo 0)" "$(size "$pair.tgz")" \
    "$make_bundle" "$apply_w" "$(same "$pair.w.out" "$new")"
  printf '  xdelta3 -e -9   %46d   make %6ss  apply %6ss  %s\n' "$(size "$pair.xd")" "$make_xd" "$apply_x" "$(same "$pair.x.out" "$new")"
  printf '  bsdiff          %46d   make %6ss  apply %6ss  %s\n' "$(size "$pair.bs")" "$make_bs" "$apply_b" "$(same "$pair.b.out" "$new")"
done
