#!/usr/bin/env bash
# welpor's benchmark: builds welpor in Release, generates every input in a
# temporary folder, checks every tool's output bytes, then times each tool
# with hyperfine (medians) and measures its peak RSS with /usr/bin/time -v.
# Every figure is printed as a ratio to the peers measured in the same run.
#
#   bench/run.sh [--quick] [--only W0,W1,W2,W3] [--keep]
#
#   --quick   smaller inputs and fewer runs, for iterating on the code
#   --only    run only the listed workloads
#   --keep    keep the temporary folder (its name is printed)
#
# See bench/README.md for what each workload measures.
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(cd "$BENCH_DIR/.." && pwd)
BUILD="$BENCH_DIR/build"
BUILD_STATIC="$BENCH_DIR/build-static"
. "$BENCH_DIR/workloads.sh"

QUICK=0
KEEP=0
ONLY="W0,W1,W2,W3"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) QUICK=1 ;;
    --keep) KEEP=1 ;;
    --only) ONLY="$2"; shift ;;
    --only=*) ONLY="${1#--only=}" ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

MiB=1048576
# Runs are per round; every workload is timed in ROUNDS rounds.
if [ "$QUICK" = 1 ]; then
  ROUNDS=1
  W1_SIZES="$((16 * MiB)) $((64 * MiB))"; W1_RUNS=3
  W2_SIZE=$((16 * MiB)); W2_COUNT=25000; W2_RUNS=5
  W3_REPS=5000; W3_RUNS=5
  W0_RUNS=100
else
  ROUNDS=3
  W1_SIZES="$((64 * MiB)) $((1024 * MiB))"; W1_RUNS=3
  W2_SIZE=$((64 * MiB)); W2_COUNT=100000; W2_RUNS=7
  W3_REPS=30000; W3_RUNS=7
  W0_RUNS=100
fi
W1_OFFSET=1000          # the insert lands near the start, so the whole file is rebuilt
W1_TEXT=ABC
W3_TARGET_SIZE=$MiB
W3_LINES=10             # nine relative writes and the base command that moves the base on
RSS_LIMIT_KIB=8192

log() { echo "$*" >&2; }
die() { echo "bench: $*" >&2; exit 1; }
wants() { case ",$ONLY," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

# --- peers and build tools, installed where missing -------------------------

APT_UPDATED=0
apt_install() {
  command -v apt-get >/dev/null || die "apt-get not found; install $* by hand"
  if [ "$APT_UPDATED" = 0 ]; then apt-get update -qq >&2; APT_UPDATED=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >&2
}

ensure_tools() {
  command -v hyperfine >/dev/null || apt_install hyperfine
  command -v xxd >/dev/null || apt_install xxd || apt_install vim-common
  [ -x /usr/bin/time ] || apt_install time
  command -v cmake >/dev/null || apt_install cmake
  command -v ninja >/dev/null || apt_install ninja-build
  command -v c++ >/dev/null || apt_install g++
  command -v cc >/dev/null || apt_install gcc
  command -v sha256sum >/dev/null || apt_install coreutils
}

# --- build -------------------------------------------------------------------

build_welpor() {  # build_welpor DIR [extra cmake arguments...]
  local dir=$1; shift
  cmake -S "$REPO" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWELPOR_TESTS=OFF "$@" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; die "configure failed"; }
  cmake --build "$dir" --target welpor >>"$dir.log" 2>&1 || { cat "$dir.log" >&2; die "build failed"; }
}

build_all() {
  mkdir -p "$BUILD" "$BUILD_STATIC"
  log "building welpor (Release) in $BUILD"
  build_welpor "$BUILD"
  # Only for W0: the same code with the C++ runtime linked in, to show what
  # start-up costs come from loading shared libraries.
  build_welpor "$BUILD_STATIC" -DCMAKE_EXE_LINKER_FLAGS="-static-libstdc++ -static-libgcc"
  cc -O2 -Wall -o "$BUILD/gen" "$BENCH_DIR/gen.c"
  cc -O2 -Wall -o "$BUILD/copyloop" "$BENCH_DIR/copyloop.c"
  # Quoted for the command lines that hyperfine and sh take apart.
  WELPOR=$(printf %q "$BUILD/welpor")
  WELPOR_STATIC=$(printf %q "$BUILD_STATIC/welpor")
  COPYLOOP=$(printf %q "$BUILD/copyloop")
  GEN="$BUILD/gen"
}

# --- measuring ---------------------------------------------------------------

sha() { sha256sum "$1" | cut -d' ' -f1; }

verify() {  # verify TOOL FILE EXPECTED_SHA
  local got
  got=$(sha "$2")
  [ "$got" = "$3" ] || die "$1 produced wrong bytes in $2 (sha256 $got, expected $3)"
}

# Tools of the current workload: parallel arrays of names and shell commands.
reset_tools() { NAMES=(); CMDS=(); }
add_tool() { NAMES+=("$1"); CMDS+=("$2"); }

# time_tools CSV [hyperfine options...]: every tool of the workload, in
# ROUNDS hyperfine runs, each starting with another tool, so that a slow
# stretch of a noisy machine or the order of the tools favours none of
# them. A tool's figure is the median of its medians of the rounds.
time_tools() {
  local csv=$1; shift
  local round i n=${#NAMES[@]}
  rm -f "$csv".*
  for ((round = 0; round < ROUNDS; round++)); do
    local args=()
    for ((i = 0; i < n; i++)); do
      local k=$(((i + round) % n))
      args+=(-n "${NAMES[$k]}" "${CMDS[$k]}")
    done
    hyperfine --style basic --export-csv "$csv.$round" "$@" "${args[@]}" >>"$WORK/hyperfine.log" 2>&1 ||
      { tail -20 "$WORK/hyperfine.log" >&2; die "hyperfine failed"; }
  done
}

median_of() {  # median_of CSV NAME -> seconds
  awk -F, -v name="$2" 'FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $col["command"] == name { print $col["median"] }' "$1".* |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rss_of() {  # rss_of COMMAND [PREPARE] -> peak resident set in KiB
  [ -n "${2:-}" ] && sh -c "$2"
  /usr/bin/time -v -o "$WORK/time.txt" sh -c "$1" >/dev/null 2>&1 || die "failed: $1"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt"
}

# print_table TITLE CSV PEERS...: one row per tool, its median, its ratio to
# each peer (tool median / peer median), its peak RSS.
print_table() {
  local title=$1 csv=$2; shift 2
  local peers=("$@") i p line
  echo
  echo "$title"
  line=$(printf '%-24s %10s' tool median_s)
  for p in "${peers[@]}"; do line+=$(printf ' %14s' "/ $p"); done
  line+=$(printf ' %12s' peak_RSS_MiB)
  echo "$line"
  for i in "${!NAMES[@]}"; do
    local m
    m=$(median_of "$csv" "${NAMES[$i]}")
    line=$(printf '%-24s %10.4f' "${NAMES[$i]}" "$m")
    for p in "${peers[@]}"; do
      line+=$(awk -v a="$m" -v b="$(median_of "$csv" "$p")" 'BEGIN { printf " %14.3f", a / b }')
    done
    line+=$(awk -v k="${RSS[$i]}" 'BEGIN { printf " %12.2f", k / 1024 }')
    echo "$line"
  done
}

ratio() { awk -v a="$(median_of "$1" "$2")" -v b="$(median_of "$1" "$3")" 'BEGIN { printf "%.3f", a / b }'; }

check() {  # check DESCRIPTION VALUE OP LIMIT
  local ok
  ok=$(awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN { print (op == "<=" ? v <= l : v >= l) ? "met" : "NOT met" }')
  echo "  target: $1 $3 $4: $ok ($2)"
}

check_rss() {
  local i
  for i in "${!NAMES[@]}"; do
    case "${NAMES[$i]}" in
      welpor*) check "peak RSS of ${NAMES[$i]} in MiB" \
                 "$(awk -v k="${RSS[$i]}" 'BEGIN { printf "%.2f", k / 1024 }')" "<=" 8 ;;
    esac
  done
}

measure_rss() {  # measure_rss [PREPARE]: fills RSS for every tool
  RSS=()
  local i
  for i in "${!CMDS[@]}"; do RSS+=("$(rss_of "${CMDS[$i]}" "${1:-}")"); done
}

# --- workloads ---------------------------------------------------------------

w0() {
  log "W0 start-up"
  cd "$WORK" && mkdir -p w0 && cd w0
  "$GEN" bytes 4096 1 >target.bin
  printf '0x100 0x41\n' >w0.pat
  printf '00000100: 41\n' >w0.hex
  cp target.bin expected.bin && printf '256 65\n' | "$GEN" apply expected.bin
  local expected
  expected=$(sha expected.bin)
  cp target.bin welpor.bin; cp target.bin welpor-static.bin; cp target.bin xxd.bin
  reset_tools
  add_tool welpor "$WELPOR welpor.bin w0.pat"
  add_tool "welpor-static-libstdc++" "$WELPOR_STATIC welpor-static.bin w0.pat"
  add_tool "xxd -r" "xxd -r w0.hex xxd.bin"
  local i
  for i in "${!CMDS[@]}"; do sh -c "${CMDS[$i]}" >/dev/null || die "${NAMES[$i]} failed"; done
  verify welpor welpor.bin "$expected"
  verify welpor-static welpor-static.bin "$expected"
  verify "xxd -r" xxd.bin "$expected"
  time_tools "$WORK/w0.csv" -N --warmup 30 --runs "$W0_RUNS"
  verify welpor welpor.bin "$expected"
  verify "xxd -r" xxd.bin "$expected"
  measure_rss
  print_table "W0 start-up: 4 KiB target, one-line script, one byte patched in place" "$WORK/w0.csv" "xxd -r"
  check "W0 welpor / xxd -r" "$(ratio "$WORK/w0.csv" welpor "xxd -r")" "<=" 1.0
  check_rss
  echo "  (welpor-static-libstdc++ is the same code linked with -static-libstdc++ -static-libgcc; information only)"
}

w1() {  # w1 SIZE
  local size=$1
  log "W1 rebuild, $((size / MiB)) MiB"
  cd "$WORK" && mkdir -p "w1-$size" && cd "w1-$size"
  "$GEN" bytes "$size" 2 >target.bin
  printf '>%d %s\n' "$W1_OFFSET" "'$W1_TEXT'" >w1.pat
  cat >dd-insert.sh <<EOF
{ dd if=target.bin bs=8192 iflag=count_bytes count=$W1_OFFSET status=none
  printf '%s' '$W1_TEXT'
  dd if=target.bin bs=8192 iflag=skip_bytes skip=$W1_OFFSET status=none; } >out-dd.bin
EOF
  local expected copy_sha
  expected=$({ head -c "$W1_OFFSET" target.bin; printf '%s' "$W1_TEXT"; tail -c +"$((W1_OFFSET + 1))" target.bin; } | sha256sum | cut -d' ' -f1)
  copy_sha=$(sha target.bin)
  local target_sha=$copy_sha
  local clean="rm -f @arget.bin out-dd.bin out-c.bin out-cp.bin; sync"
  reset_tools
  add_tool welpor "$WELPOR target.bin w1.pat"
  add_tool "C 8192 loop" "$COPYLOOP target.bin out-c.bin $W1_OFFSET $W1_TEXT"
  add_tool "dd bs=8192" "sh dd-insert.sh"
  add_tool cp "cp target.bin out-cp.bin"
  local outputs=(@arget.bin out-c.bin out-dd.bin out-cp.bin)
  local shas=("$expected" "$expected" "$expected" "$copy_sha")
  local i
  for i in "${!CMDS[@]}"; do
    sh -c "$clean"
    sh -c "${CMDS[$i]}" >/dev/null || die "${NAMES[$i]} failed"
    verify "${NAMES[$i]}" "${outputs[$i]}" "${shas[$i]}"
  done
  verify "welpor (target untouched)" target.bin "$target_sha"
  sh -c "$clean"
  time_tools "$WORK/w1-$size.csv" --prepare "$clean" --warmup 1 --runs "$W1_RUNS"
  measure_rss "$clean"
  sh -c "$clean"
  W1_RSS[$size]=${RSS[0]}
  print_table "W1 rebuild: $((size / MiB)) MiB target, '$W1_TEXT' inserted at $W1_OFFSET, whole file rebuilt into the @ copy" \
    "$WORK/w1-$size.csv" "C 8192 loop" "dd bs=8192" cp
  check "W1 welpor / C 8192 loop" "$(ratio "$WORK/w1-$size.csv" welpor "C 8192 loop")" "<=" 1.05
  check "W1 welpor / dd bs=8192" "$(ratio "$WORK/w1-$size.csv" welpor "dd bs=8192")" "<=" 1.05
  check_rss
  rm -f target.bin
}

w2() {
  log "W2 in place"
  cd "$WORK" && mkdir -p w2 && cd w2
  w2_inputs "$GEN" "$W2_SIZE" "$W2_COUNT"
  awk '{ printf "%08x: %02x\n", $1, $2 }' list.txt >w2.hex
  local expected
  expected=$(sha expected.bin)
  rm -f expected.bin
  cp target.bin welpor.bin; cp target.bin xxd.bin; rm -f target.bin
  reset_tools
  add_tool welpor "$WELPOR welpor.bin w2.pat"
  add_tool "xxd -r" "xxd -r w2.hex xxd.bin"
  local i
  for i in "${!CMDS[@]}"; do sh -c "${CMDS[$i]}" >/dev/null || die "${NAMES[$i]} failed"; done
  verify welpor welpor.bin "$expected"
  verify "xxd -r" xxd.bin "$expected"
  # The patches are idempotent: later runs write the same bytes again.
  time_tools "$WORK/w2.csv" --warmup 1 --runs "$W2_RUNS"
  verify welpor welpor.bin "$expected"
  verify "xxd -r" xxd.bin "$expected"
  measure_rss
  print_table "W2 in place: $((W2_SIZE / MiB)) MiB target, $W2_COUNT one-byte replacements at increasing offsets" \
    "$WORK/w2.csv" "xxd -r"
  check "W2 welpor / xxd -r" "$(ratio "$WORK/w2.csv" welpor "xxd -r")" "<=" 1.0
  check_rss
}

w3() {
  log "W3 interpreter"
  cd "$WORK" && mkdir -p w3 && cd w3
  w3_inputs "$GEN" "$W3_TARGET_SIZE" "$W3_REPS" "$W3_LINES"
  local expected
  expected=$(sha expected.bin)
  cp target.bin welpor.bin
  reset_tools
  add_tool welpor "$WELPOR welpor.bin w3.pat"
  sh -c "${CMDS[0]}" >/dev/null || die "welpor failed"
  verify welpor welpor.bin "$expected"
  time_tools "$WORK/w3.csv" --warmup 1 --runs "$W3_RUNS"
  verify welpor welpor.bin "$expected"
  measure_rss
  local lines=$((2 * W3_REPS * W3_LINES))
  local median rate
  median=$(median_of "$WORK/w3.csv" welpor)
  rate=$(awk -v n="$lines" -v t="$median" 'BEGIN { printf "%.0f", n / t }')
  echo
  echo "W3 interpreter: 1 MiB target, a $W3_LINES-line macro of relative patch lines run by %iterate $W3_REPS (both passes: $lines lines)"
  printf '%-24s %10s %16s %12s\n' tool median_s lines_per_s peak_RSS_MiB
  printf '%-24s %10.4f %16s %12.2f\n' welpor "$median" "$rate" "$(awk -v k="${RSS[0]}" 'BEGIN { print k / 1024 }')"
  check "W3 script lines per second" "$rate" ">=" 1000000
  check_rss
}

# --- main ----------------------------------------------------------------------

ensure_tools
build_all

TMP_ROOT=${TMPDIR:-/tmp}
# The largest W1 target and one output of its size exist at once.
need_kib=$((300 * 1024))
if wants W1; then
  for s in $W1_SIZES; do
    if [ $((s / 1024 * 2 + 64 * 1024)) -gt "$need_kib" ]; then need_kib=$((s / 1024 * 2 + 64 * 1024)); fi
  done
fi
free_kib=$(df -Pk "$TMP_ROOT" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -gt "$need_kib" ] || die "$TMP_ROOT has $((free_kib / 1024)) MiB free, the run needs $((need_kib / 1024)) MiB"

WORK=$(mktemp -d "$TMP_ROOT/welpor-bench.XXXXXX")
if [ "$KEEP" = 1 ]; then log "keeping $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
declare -A W1_RSS=()

{
  echo "welpor benchmark, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) cores, mode: $([ "$QUICK" = 1 ] && echo quick || echo full)"
  echo "Medians of hyperfine runs in $ROUNDS rounds, each round starting with another tool; only the ratios within this run count."
  wants W0 && w0
  if wants W1; then
    for s in $W1_SIZES; do w1 "$s"; done
    set -- $W1_SIZES
    echo
    echo "W1 memory: welpor's peak RSS $(awk -v k="${W1_RSS[$1]}" 'BEGIN { printf "%.2f", k / 1024 }') MiB at $(($1 / MiB)) MiB," \
      "$(awk -v k="${W1_RSS[$2]}" 'BEGIN { printf "%.2f", k / 1024 }') MiB at $(($2 / MiB)) MiB" \
      "($(awk -v a="${W1_RSS[$1]}" -v b="${W1_RSS[$2]}" 'BEGIN { print (b <= a * 1.05 + 256) ? "does not grow with the file" : "GROWS with the file" }'))"
  fi
  wants W2 && w2
  wants W3 && w3
  true
} | tee "$BUILD/last-run.txt"
