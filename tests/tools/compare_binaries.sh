#!/usr/bin/env bash
# Runs two welpor binaries side by side on every input of the fuzz seed corpus
# and every example, each in a fresh folder laid out the same way, and reports
# each difference in standard output, standard error, exit status or the files
# left behind (names, kinds, modes, bytes): one line per difference, then a
# summary. Exits 0 when every run agrees, 1 on any difference, 2 if it cannot run.
#
#   tests/tools/compare_binaries.sh [--layout PROGRAM] [--timeout SECONDS] [--keep] OLD NEW
#
#   --layout   the lay_out_fuzz_input program (default: the one built beside
#              NEW, NEW's folder/tests/tools/, or build/tests/tools/ here)
#   --timeout  seconds per run (default 10); a run that times out in both
#              binaries counts as agreeing
#   --keep     keep the folders of the last run and of every differing run
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
LAYOUT=""
TIMEOUT=10
KEEP=0

die() { echo "compare_binaries: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --layout) LAYOUT=${2:?}; shift ;;
    --timeout) TIMEOUT=${2:?}; shift ;;
    --keep) KEEP=1 ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    -*) die "unknown option: $1" ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 2 ] || die "usage: compare_binaries.sh [--layout PROGRAM] [--timeout SECONDS] [--keep] OLD NEW"
OLD=$(realpath "$1")
NEW=$(realpath "$2")
[ -x "$OLD" ] || die "$1 is not an executable"
[ -x "$NEW" ] || die "$2 is not an executable"
if [ -z "$LAYOUT" ]; then
  for candidate in "$(dirname "$NEW")/tests/tools/lay_out_fuzz_input" "$REPO/build/tests/tools/lay_out_fuzz_input"; do
    if [ -x "$candidate" ]; then LAYOUT=$candidate; break; fi
  done
  [ -n "$LAYOUT" ] || die "no lay_out_fuzz_input found: build it (cmake --build build --target lay_out_fuzz_input) or name it with --layout"
fi
LAYOUT=$(realpath "$LAYOUT")
command -v timeout >/dev/null || die "timeout (coreutils) is needed"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/welpor-compare.XXXXXX")
if [ "$KEEP" = 1 ]; then echo "compare_binaries: keeping $WORK" >&2; else trap 'rm -rf "$WORK"' EXIT; fi

RUNS=0
DIFFERING=0
BOTH_TIMED_OUT=0

# Both binaries run in the same folder path, one after the other, so that
# nothing in their output can differ by where they ran.
run_side() {  # run_side SIDE LAYOUT_FUNCTION NAME BINARY
  local side=$1 lay_out=$2 name=$3 binary=$4
  rm -rf "${WORK:?}/run" && mkdir "$WORK/run"
  "$lay_out" "$name"
  local status=0
  (cd "$WORK/run" && exec timeout -k 5 "$TIMEOUT" "$binary" "${ARGS[@]}" \
    </dev/null >"$WORK/$side.out" 2>"$WORK/$side.err") || status=$?
  echo "$status" >"$WORK/$side.status"
  rm -rf "${WORK:?}/$side" && mv "$WORK/run" "$WORK/$side"
}

timed_out() { [ "$1" = 124 ] || [ "$1" = 137 ]; }

# Every entry of a folder: its path, a tab, its kind and mode; sorted for join.
entries() { (cd "$1" && find . -mindepth 1 -printf '%P\t%y %m\n' | LC_ALL=C sort -t "$(printf '\t')" -k1,1); }

# Where two files part, in cmp's words with OLD and NEW for their names.
where() {
  local text
  text=$(cmp "$1" "$2" 2>&1)
  text=${text//"$1"/OLD}
  text=${text//"$2"/NEW}
  text=${text#OLD NEW differ: }
  echo "${text#cmp: }"
}

# Prints one line per difference between the two runs; returns 1 if any.
differences() {  # differences LABEL
  local label=$1 found=0 old_status new_status
  old_status=$(cat "$WORK/old.status")
  new_status=$(cat "$WORK/new.status")
  if timed_out "$old_status" && timed_out "$new_status"; then
    BOTH_TIMED_OUT=$((BOTH_TIMED_OUT + 1))
    return 0
  fi
  if [ "$old_status" != "$new_status" ]; then
    local note=""
    timed_out "$old_status" && note=" (OLD timed out)"
    timed_out "$new_status" && note=" (NEW timed out)"
    echo "$label: exit status $old_status vs $new_status$note"
    found=1
  fi
  local stream what
  for stream in out err; do
    [ "$stream" = out ] && what="standard output" || what="standard error"
    if ! cmp -s "$WORK/old.$stream" "$WORK/new.$stream"; then
      echo "$label: $what differs ($(where "$WORK/old.$stream" "$WORK/new.$stream"))"
      found=1
    fi
  done
  local path old_kind new_kind tab
  tab=$(printf '\t')
  while IFS=$tab read -r path old_kind new_kind; do
    if [ "$old_kind" = none ]; then
      echo "$label: $path only after NEW ($new_kind)"
      found=1
    elif [ "$new_kind" = none ]; then
      echo "$label: $path only after OLD ($old_kind)"
      found=1
    elif [ "$old_kind" != "$new_kind" ]; then
      echo "$label: $path is $old_kind after OLD, $new_kind after NEW"
      found=1
    elif [ "${old_kind%% *}" = f ] && ! cmp -s "$WORK/old/$path" "$WORK/new/$path"; then
      echo "$label: file $path differs ($(where "$WORK/old/$path" "$WORK/new/$path"))"
      found=1
    fi
  done < <(LC_ALL=C join -t "$tab" -a 1 -a 2 -e none -o 0,1.2,2.2 <(entries "$WORK/old") <(entries "$WORK/new"))
  return "$found"
}

compare() {  # compare LABEL LAYOUT_FUNCTION NAME
  RUNS=$((RUNS + 1))
  run_side old "$2" "$3" "$OLD"
  run_side new "$2" "$3" "$NEW"
  if ! differences "$1"; then
    DIFFERING=$((DIFFERING + 1))
    if [ "$KEEP" = 1 ]; then
      mkdir -p "$WORK/differing/$1" && mv "$WORK"/old* "$WORK"/new* "$WORK/differing/$1/"
    fi
  fi
}

# A corpus input: laid out by the fuzz input's own decoder, which also gives
# the command line.
lay_out_corpus_input() {
  "$LAYOUT" "$1" "$WORK/run" >"$WORK/args" || die "cannot lay out $1"
  mapfile -t -d '' ARGS <"$WORK/args"
}

# An example: all of examples/ but the expected outputs, as
# tests/examples/run_example.cmake lays it out; the command line is the
# script's "- Run:" line (plain words, no quoting).
lay_out_example() {
  local file line
  for file in "$REPO"/examples/*; do
    case "$file" in *.expected) ;; *) cp -p "$file" "$WORK/run/" ;; esac
  done
  line=$(sed -n 's/^- Run:[[:space:]]*welpor[[:space:]]*//p' "$REPO/examples/$1.pat")
  [ -n "$line" ] || die "examples/$1.pat has no '- Run:  welpor ...' line"
  read -r -a ARGS <<<"$line"
}

CORPUS=0
for input in "$REPO"/tests/fuzz/corpus/*; do
  CORPUS=$((CORPUS + 1))
  compare "corpus/$(basename "$input")" lay_out_corpus_input "$input"
done
EXAMPLES=0
for script in "$REPO"/examples/*.pat; do
  EXAMPLES=$((EXAMPLES + 1))
  name=$(basename "$script" .pat)
  compare "examples/$name" lay_out_example "$name"
done

echo "compare_binaries: $RUNS runs ($CORPUS corpus inputs, $EXAMPLES examples), $BOTH_TIMED_OUT timed out in both, $DIFFERING differ"
[ "$DIFFERING" = 0 ]
