#!/usr/bin/env bash
# Both forms of welpor-diff's script, the bundle and --inline, and their
# undo scripts, on two real release pairs of the same size each (compiled
# code that moved, with its addresses shifted): the npm package
# @esbuild/linux-x64 0.19.11 -> 0.19.12 (package/bin/esbuild) and Debian's
# openssl 3.0.20-1~deb12u2 -> 3.0.22-1~deb12u2 (usr/bin/openssl). The other
# version that each script must refuse is esbuild 0.19.10 (another size) and
# openssl 3.0.17-1~deb12u2 (the same size). pair_checks.sh says what is
# checked.
#
# Usage: release_forms.sh WELPOR WELPOR_DIFF WORK_FOLDER
#
# The packages come with curl from the npm registry and with apt-get, kept as
# fetch.sh says; where one cannot be fetched the test is skipped with status
# 77. Every extracted file is pinned by its SHA-256: another file under a
# version's name fails the test.
set -euo pipefail
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=fetch.sh
source "$here/fetch.sh"
# shellcheck source=pair_checks.sh
source "$here/pair_checks.sh"

welpor=$(realpath "$1")
welpor_diff=$(realpath "$2")
prepare_work "$3"

# name, source, package, file in the package, then VERSION:SHA256 of the old,
# the new and the other version's file.
pairs=(
  "esbuild npm @esbuild/linux-x64 package/bin/esbuild
   0.19.11:2602ba9e78625286a18fb871d7e1eb331f9c15c1df835a353860bfafee9f9c4b
   0.19.12:53166012997a335bfb55b1a0daf7c7bec426510f95b9cd857723f4ead263e931
   0.19.10:b63cd541ef2f09febad477ed0a1e426d09fe04b0a6ac508c2a9f9b99071a4819"
  "openssl deb openssl usr/bin/openssl
   3.0.20-1~deb12u2:b2eca5aab93387bfd865ba65df16b904458229093a380bf03f391b1e10658304
   3.0.22-1~deb12u2:66521161cfad981e189bbc746560e0cc71a141b3765b3fe3658704d877c6ad7d
   3.0.17-1~deb12u2:a4bbb2131b9919b3cb0b580c5467d3b08535e0571b763b55f9d7a7cdc358f5ec"
)

# Everything is fetched before any check runs, so that a skip never follows
# a check's verdict.
start=$(now)
for pair in "${pairs[@]}"; do
  read -r name source package member old new other <<<"${pair//$'\n'/ }"
  mkdir "$work/$name"
  for role in old new other; do
    version=${!role%%:*}
    "fetch_$source" "$package" "$version"
    unpack "$fetched" "$member" "$work/$name/$role"
    pinned "$work/$name/$role" "${!role#*:}" "$package $version"
  done
  echo "$name: old $(stat -c %s "$work/$name/old") bytes (${old%%:*}), new $(stat -c %s "$work/$name/new") bytes (${new%%:*}), other $(stat -c %s "$work/$name/other") bytes (${other%%:*})"
done
echo "packages: $(seconds_since "$start") (in $cache)"

for pair in "${pairs[@]}"; do
  read -r name _ <<<"$pair"
  check_pair "$name" "$work/$name"
done
exit "$failed"
