#!/usr/bin/env bash
# welpor's benchmark: builds welpor in Release, generates every input in a
# temporary folder, checks every tool's output bytes, then times each tool
# with hyperfine (medians) and measures its peak RSS with /usr/bin/time -v.
# Every figure is printed as a ratio to the peers measured in the same run:
# welpor with --no-sync against the peers as they are, and for W1, W2, W10
# and W11 also welpor as it is (durable) against the peers each followed by
# a sync of what they wrote. Wrong output bytes from any tool end the run
# with status 1 and a line that says which tool and which file. W10 and W11
# are the large-file workloads (a 16 GiB sparse image, a 4 GiB file).
#
#   bench/run.sh [--quick] [--only W0,W1,W2,W3,W10,W11] [--keep]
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
# The target lines, shared with the other benchmarks; this file's own
# helpers below (its ratio of hyperfine medians, its MiB with two decimals)
# are defined after it and take precedence.
. "$BENCH_DIR/timing.sh"

ONLY="W0,W1,W2,W3,W10,W11"
read_bench_options "sed -n '2,18p' \"\$0\"" "$@"

MiB=1048576
# Runs are per round; every workload is timed in ROUNDS rounds.
if [ "$QUICK" = 1 ]; then
  ROUNDS=1
  W1_SIZES="$((8 * MiB)) $((32 * MiB))"; W1_RUNS=1
  W2_SIZE=$((16 * MiB)); W2_COUNT=25000; W2_RUNS=2
  W3_REPS=5000; W3_RUNS=3
  W0_RUNS=30; W0_WARMUP=5
  W10_SIZE=$((1024 * MiB)); W10_RUNS=2
  W11_SIZE=$((256 * MiB)); W11_RUNS=1
else
  ROUNDS=3
  W1_SIZES="$((64 * MiB)) $((1024 * MiB))"; W1_RUNS=2
  W2_SIZE=$((64 * MiB)); W2_COUNT=100000; W2_RUNS=7
  W3_REPS=30000; W3_RUNS=7
  W0_RUNS=100; W0_WARMUP=30
  W10_SIZE=$((16384 * MiB)); W10_RUNS=5
  W11_SIZE=$((4096 * MiB)); W11_RUNS=2
fi
W10_COUNT=10000         # one-byte writes spread over the sparse image
W10_KIB_A_WRITE=16      # the most an image may have allocated per write and stay sparse (ext4: 4)
W11_SMALL=$((64 * MiB)) # the other size of W11's memory check
W11_OFFSET=1000         # as W1: the insert lands near the start, so the whole file is rebuilt
W11_TEXT=ABC
W11_BLOCK=$MiB          # the block of dd and of the C loop
W1_OFFSET=1000          # the insert lands near the start, so the whole file is rebuilt
W1_TEXT=ABC
W3_TARGET_SIZE=$MiB
W3_LINES=10             # nine relative writes and the base command that moves the base on
W1_BLOCK=$MiB           # the block of the C loop peer
RSS_BASE_KIB=4096       # welpor's peak RSS before what it keeps per written range and per script byte
RANGE_BYTES=58          # kept per written range at most: 24 for its record, 17 for its journal entry, 17 while that is written
FLAT_KIB=256            # how much welpor's W1 peak RSS may grow from the smallest to the largest file

log() { echo "[$((SECONDS / 60))m$((SECONDS % 60))s] $*" >&2; }
die() { echo "bench: FAILED: $*" >&2; exit 1; }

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
  command -v python3 >/dev/null || apt_install python3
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
  cc -O2 -Wall -o "$BUILD/pwriteloop" "$BENCH_DIR/pwriteloop.c"
  # Quoted for the command lines that hyperfine and sh take apart.
  WELPOR=$(printf %q "$BUILD/welpor")
  WELPOR_STATIC=$(printf %q "$BUILD_STATIC/welpor")
  COPYLOOP=$(printf %q "$BUILD/copyloop")
  PWRITELOOP=$(printf %q "$BUILD/pwriteloop")
  MMAP_PATCH="python3 $(printf %q "$BENCH_DIR/mmap_patch.py")"
  GEN="$BUILD/gen"
}

# --- measuring ---------------------------------------------------------------

sha() { sha256sum "$1" | cut -d' ' -f1; }
kib_to_mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

# The SHA-256 of a file's size and of its bytes that are not zero, each with
# its offset, read through SEEK_DATA/SEEK_HOLE (gen nonzero): two files hold
# the same bytes exactly when these agree, and it reads a sparse image of
# 16 GiB in a fraction of a second, where sha256sum would read 16 GiB.
nonzero_sha() { "$GEN" nonzero "$1" | sha256sum | cut -d' ' -f1; }
allocated_kib() { du -k "$1" | cut -f1; }

# verify TOOL FILE EXPECTED_SHA: the file's digest is $DIGEST's (sha, or
# nonzero_sha for W10's sparse images, where a workload sets it); where
# SPARSE_LIMIT_KIB is set, the file must also have at most that much
# allocated on disk, so a tool that fills the holes in fails.
verify() {
  local got kib
  [ -f "$2" ] || die "$1 left no output file $2"
  got=$("${DIGEST:-sha}" "$2")
  [ "$got" = "$3" ] || die "$1 produced WRONG BYTES in $2 (sha256 $got, expected $3)"
  if [ -n "${SPARSE_LIMIT_KIB:-}" ]; then
    kib=$(allocated_kib "$2")
    [ "$kib" -le "$SPARSE_LIMIT_KIB" ] || die "$1 left $2 NOT SPARSE ($kib KiB allocated, at most $SPARSE_LIMIT_KIB KiB)"
  fi
}

# The tools of the current set: parallel arrays of names, shell commands, the
# command run before each of its runs (it may be empty), the file it writes
# and the SHA-256 that file must have.
reset_tools() { NAMES=(); CMDS=(); PREPS=(); OUTS=(); SHAS=(); }
add_tool() { NAMES+=("$1"); CMDS+=("$2"); PREPS+=("${3:-true}"); OUTS+=("$4"); SHAS+=("$5"); }

verify_all() {
  local i
  for i in "${!NAMES[@]}"; do verify "${NAMES[$i]}" "${OUTS[$i]}" "${SHAS[$i]}"; done
}

# run_once_each: every tool once, after its preparation, its output checked.
run_once_each() {
  local i
  for i in "${!CMDS[@]}"; do
    sh -c "${PREPS[$i]}"
    sh -c "${CMDS[$i]}" >/dev/null || die "${NAMES[$i]} failed: ${CMDS[$i]}"
    verify "${NAMES[$i]}" "${OUTS[$i]}" "${SHAS[$i]}"
  done
}

# time_tools CSV [hyperfine options...]: every tool of the set, in ROUNDS
# hyperfine runs, each starting with another tool, so that a slow stretch of
# a noisy machine or the order of the tools favours none of them. A tool's
# figure is the median of its medians of the rounds.
time_tools() {
  local csv=$1; shift
  local round i n=${#NAMES[@]}
  rm -f "$csv".*
  for ((round = 0; round < ROUNDS; round++)); do
    local preps=() cmds=()
    for ((i = 0; i < n; i++)); do
      local k=$(((i + round) % n))
      preps+=(--prepare "${PREPS[$k]}")
      cmds+=(-n "${NAMES[$k]}" "${CMDS[$k]}")
    done
    hyperfine --style basic --export-csv "$csv.$round" "$@" "${preps[@]}" "${cmds[@]}" >>"$WORK/hyperfine.log" 2>&1 ||
      { tail -20 "$WORK/hyperfine.log" >&2
        # W11's preparations check the outputs of the runs before them.
        [ -s "$WORK/failed.txt" ] && die "$(cat "$WORK/failed.txt")"
        die "hyperfine failed (a tool ended with a non-zero status?)"; }
  done
}

median_of() {  # median_of CSV NAME -> seconds
  awk -F, -v name="$2" 'FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
    $col["command"] == name { print $col["median"] }' "$1".* |
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

rss_of() {  # rss_of COMMAND PREPARE TIMES -> the median peak resident set of TIMES runs, in KiB
  local k
  for ((k = 0; k < $3; k++)); do
    sh -c "$2"
    /usr/bin/time -v -o "$WORK/time.txt" sh -c "$1" >/dev/null 2>&1 || die "failed: $1"
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$WORK/time.txt"
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# measure_rss: fills RSS for every tool of the set. welpor's figures are
# checked against targets, so they are the median of three runs: a single
# peak moves by a few hundred KiB from run to run.
measure_rss() {
  RSS=()
  local i times
  for i in "${!CMDS[@]}"; do
    case "${NAMES[$i]}" in welpor*) times=3 ;; *) times=1 ;; esac
    RSS+=("$(rss_of "${CMDS[$i]}" "${PREPS[$i]}" "$times")")
  done
}

# measure_set CSV [hyperfine options...]: checks every tool's bytes, times
# the set, checks the bytes its timed runs left, measures peak RSS and checks
# the bytes once more.
measure_set() {
  run_once_each
  time_tools "$@"
  verify_all
  measure_rss
  verify_all
}

# print_table TITLE CSV PEERS...: one row per tool, its median, its ratio to
# each peer (tool median / peer median), its peak RSS.
print_table() {
  local title=$1 csv=$2; shift 2
  local peers=("$@") i p line
  echo
  echo "$title"
  line=$(printf '%-22s %9s' tool median_s)
  for p in "${peers[@]}"; do line+=$(printf ' %21s' "/ $p"); done
  line+=$(printf ' %8s' RSS_MiB)
  echo "$line"
  for i in "${!NAMES[@]}"; do
    local m
    m=$(median_of "$csv" "${NAMES[$i]}")
    line=$(printf '%-22s %9.4f' "${NAMES[$i]}" "$m")
    for p in "${peers[@]}"; do
      line+=$(awk -v a="$m" -v b="$(median_of "$csv" "$p")" 'BEGIN { printf " %21.3f", a / b }')
    done
    line+=$(printf ' %8s' "$(kib_to_mib "${RSS[$i]}")")
    echo "$line"
  done
}

ratio() { awk -v a="$(median_of "$1" "$2")" -v b="$(median_of "$1" "$3")" 'BEGIN { printf "%.3f", a / b }'; }

# check DESCRIPTION VALUE OP LIMIT: one target line, also kept for the summary.
check() { TARGETS="$WORK/targets.txt" target "$@"; }

# check_rss WORKLOAD LIMIT_KIB [EXPLANATION]: every welpor row of the set.
check_rss() {
  local i
  for i in "${!NAMES[@]}"; do
    case "${NAMES[$i]}" in
      welpor*) check "$1 peak RSS of ${NAMES[$i]} in MiB${3:+ ($3)}" "$(kib_to_mib "${RSS[$i]}")" "<=" "$(kib_to_mib "$2")" ;;
    esac
  done
}

index_of() {  # index_of NAME -> its index in NAMES
  local i
  for i in "${!NAMES[@]}"; do [ "${NAMES[$i]}" = "$1" ] && { echo "$i"; return; }; done
  die "no tool named $1"
}

# --- workloads ---------------------------------------------------------------

w0() {
  log "W0 start-up"
  cd "$WORK" && mkdir -p w0 && cd w0
  "$GEN" bytes 4096 1 >target.bin
  printf '0x100 0x41\n' >w0.pat
  printf '00000100: 41\n' >w0.hex
  cp target.bin expected.bin && printf '256 65\n' | "$GEN" apply expected.bin
  local expected f
  expected=$(sha expected.bin)
  for f in welpor welpor-static welpor-durable xxd; do cp target.bin "$f.bin"; done
  reset_tools
  add_tool "welpor --no-sync" "$WELPOR --no-sync welpor.bin w0.pat" "" welpor.bin "$expected"
  add_tool "welpor-static-libstdc++" "$WELPOR_STATIC --no-sync welpor-static.bin w0.pat" "" welpor-static.bin "$expected"
  add_tool "welpor (durable)" "$WELPOR welpor-durable.bin w0.pat" "" welpor-durable.bin "$expected"
  add_tool "xxd -r" "xxd -r w0.hex xxd.bin" "" xxd.bin "$expected"
  measure_set "$WORK/w0.csv" -N --warmup "$W0_WARMUP" --runs "$W0_RUNS"
  print_table "W0 start-up: 4 KiB target, one-line script, one byte patched in place" "$WORK/w0.csv" "xxd -r"
  check "W0 welpor --no-sync / xxd -r" "$(ratio "$WORK/w0.csv" "welpor --no-sync" "xxd -r")" "<=" 1.0
  check_rss W0 "$RSS_BASE_KIB"
  echo "  (information only: welpor-static-libstdc++ is built with -static-libstdc++ -static-libgcc added, which the"
  echo "   tool's own build now links that way too; welpor (durable) is the run without --no-sync, with its fsyncs)"
}

# w1_tools DURABLE EXPECTED COPY_SHA: the W1 set, as is (0) or durable (1).
w1_tools() {
  local durable=$1 expected=$2 copy_sha=$3
  # Each peer syncs what it wrote, the file and its folder, as welpor does;
  # a sync of the whole machine would time other work's writes too.
  local s="" w="$WELPOR --no-sync" wn="welpor --no-sync"
  [ "$durable" = 1 ] && { s=" + sync"; w=$WELPOR; wn="welpor"; }
  sync_of() { [ "$durable" = 1 ] && echo " && sync $1 ." || true; }
  # Every run writes a new file: its output is removed and the machine's
  # dirty pages written out before it.
  reset_tools
  add_tool "$wn" "$w target.bin w1.pat" "rm -f @arget.bin; sync" @arget.bin "$expected"
  add_tool "cp$s" "cp target.bin out-cp.bin$(sync_of out-cp.bin)" "rm -f out-cp.bin; sync" out-cp.bin "$copy_sha"
  add_tool "dd bs=1M$s" "sh dd-insert.sh 1M out-dd1m.bin$(sync_of out-dd1m.bin)" "rm -f out-dd1m.bin; sync" out-dd1m.bin "$expected"
  add_tool "C loop 1 MiB$s" "$COPYLOOP $W1_BLOCK target.bin out-c.bin $W1_OFFSET $W1_TEXT$(sync_of out-c.bin)" \
    "rm -f out-c.bin; sync" out-c.bin "$expected"
  add_tool "dd bs=8192$s" "sh dd-insert.sh 8192 out-dd8k.bin$(sync_of out-dd8k.bin)" "rm -f out-dd8k.bin; sync" out-dd8k.bin "$expected"
  W1_PEER_CP="cp$s"; W1_PEER_DD="dd bs=1M$s"
  W1_PEERS=("cp$s" "dd bs=1M$s" "C loop 1 MiB$s" "dd bs=8192$s")
  W1_WELPOR=$wn
}

w1_measure() {  # w1_measure SIZE DURABLE EXPECTED COPY_SHA TARGET_SHA
  local size=$1 durable=$2 csv
  csv="$WORK/w1-$size-$durable.csv"
  w1_tools "$durable" "$3" "$4"
  log "W1 $((size / MiB)) MiB, $([ "$durable" = 1 ] && echo durable || echo as is)"
  measure_set "$csv" --warmup 0 --runs "$W1_RUNS"
  verify "welpor (its target untouched)" target.bin "$5"
  local what="as is, welpor with --no-sync"
  [ "$durable" = 1 ] && what="durable: welpor as is, each peer followed by a sync of its file and folder"
  print_table "W1 rebuild ($what): $((size / MiB)) MiB target, '$W1_TEXT' inserted at $W1_OFFSET, whole file rebuilt into the @ copy" \
    "$csv" "${W1_PEERS[@]}"
  local tag=""
  [ "$durable" = 1 ] && tag=" (durable)"
  check "W1$tag $((size / MiB)) MiB $W1_WELPOR / $W1_PEER_CP" "$(ratio "$csv" "$W1_WELPOR" "$W1_PEER_CP")" "<=" 1.15
  check "W1$tag $((size / MiB)) MiB $W1_WELPOR / $W1_PEER_DD" "$(ratio "$csv" "$W1_WELPOR" "$W1_PEER_DD")" "<" 1.0
  check_rss "W1$tag $((size / MiB)) MiB" "$RSS_BASE_KIB"
  W1_RSS[$size,$durable]=${RSS[$(index_of "$W1_WELPOR")]}
  rm -f @arget.bin out-*.bin
}

w1() {  # w1 SIZE
  local size=$1
  cd "$WORK" && mkdir -p "w1-$size" && cd "w1-$size"
  "$GEN" bytes "$size" 2 >target.bin
  printf '>%d %s\n' "$W1_OFFSET" "'$W1_TEXT'" >w1.pat
  # dd-insert.sh BLOCK OUTPUT: the same insert with two dd runs around it.
  cat >dd-insert.sh <<EOS
{ dd if=target.bin bs=\$1 iflag=count_bytes count=$W1_OFFSET status=none
  printf '%s' '$W1_TEXT'
  dd if=target.bin bs=\$1 iflag=skip_bytes skip=$W1_OFFSET status=none; } >"\$2"
EOS
  local expected copy_sha
  expected=$({ head -c "$W1_OFFSET" target.bin; printf '%s' "$W1_TEXT"; tail -c +"$((W1_OFFSET + 1))" target.bin; } | sha256sum | cut -d' ' -f1)
  copy_sha=$(sha target.bin)
  w1_measure "$size" 0 "$expected" "$copy_sha" "$copy_sha"
  w1_measure "$size" 1 "$expected" "$copy_sha" "$copy_sha"
  rm -f target.bin
}

w1_memory() {
  local small=$1 large=$2 durable growth
  echo
  for durable in 0 1; do
    local name="welpor --no-sync"
    [ "$durable" = 1 ] && name="welpor"
    growth=$(awk -v a="${W1_RSS[$small,$durable]}" -v b="${W1_RSS[$large,$durable]}" 'BEGIN { printf "%.2f", (b - a) / 1024 }')
    echo "W1 memory, $name: peak RSS $(kib_to_mib "${W1_RSS[$small,$durable]}") MiB at $((small / MiB)) MiB," \
      "$(kib_to_mib "${W1_RSS[$large,$durable]}") MiB at $((large / MiB)) MiB"
    check "W1 growth of the peak RSS of $name from $((small / MiB)) to $((large / MiB)) MiB, in MiB" "$growth" "<=" "$(kib_to_mib "$FLAT_KIB")"
  done
}

# w2_tools DURABLE EXPECTED: the W2 set, as is (0) or durable (1); every tool
# patches a copy of its own.
w2_tools() {
  local durable=$1 expected=$2 d=""
  [ "$durable" = 1 ] && d="-durable"
  sync_of() { [ "$durable" = 1 ] && echo " && sync $1" || true; }
  local s="" w="$WELPOR --no-sync" wn="welpor --no-sync"
  [ "$durable" = 1 ] && { s=" + sync"; w=$WELPOR; wn="welpor"; }
  reset_tools
  add_tool "$wn" "$w welpor$d.bin w2.pat" "" "welpor$d.bin" "$expected"
  add_tool "xxd -r$s" "xxd -r w2.hex xxd$d.bin$(sync_of "xxd$d.bin")" "" "xxd$d.bin" "$expected"
  add_tool "C pwrite loop$s" "$PWRITELOOP c$d.bin w2.pat$(sync_of "c$d.bin")" "" "c$d.bin" "$expected"
  add_tool "python mmap$s" "$MMAP_PATCH py$d.bin w2.pat$(sync_of "py$d.bin")" "" "py$d.bin" "$expected"
  W2_PEER_XXD="xxd -r$s"; W2_PEER_C="C pwrite loop$s"
  W2_PEERS=("xxd -r$s" "C pwrite loop$s" "python mmap$s")
  W2_WELPOR=$wn
}

w2() {
  cd "$WORK" && mkdir -p w2 && cd w2
  w2_inputs "$GEN" "$W2_SIZE" "$W2_COUNT"
  awk '{ printf "%08x: %02x\n", $1, $2 }' list.txt >w2.hex
  local expected f script_bytes limit_kib durable
  expected=$(sha expected.bin)
  rm -f expected.bin
  for f in welpor xxd c py; do cp target.bin "$f.bin"; cp target.bin "$f-durable.bin"; done
  rm -f target.bin
  script_bytes=$(stat -c %s w2.pat)
  limit_kib=$(awk -v b="$RSS_BASE_KIB" -v n="$W2_COUNT" -v r="$RANGE_BYTES" -v s="$script_bytes" \
    'BEGIN { printf "%d", b + (n * r + s) / 1024 }')
  for durable in 0 1; do
    w2_tools "$durable" "$expected"
    log "W2, $([ "$durable" = 1 ] && echo durable || echo as is)"
    # The patches are idempotent: later runs write the same bytes again.
    measure_set "$WORK/w2-$durable.csv" --warmup 1 --runs "$W2_RUNS"
    local what="as is, welpor with --no-sync" tag=""
    [ "$durable" = 1 ] && { what="durable: welpor as is, each peer followed by a sync of its file"; tag=" (durable)"; }
    print_table "W2 in place ($what): $((W2_SIZE / MiB)) MiB target, $W2_COUNT one-byte replacements at increasing offsets" \
      "$WORK/w2-$durable.csv" "${W2_PEERS[@]}"
    check "W2$tag $W2_WELPOR / $W2_PEER_XXD" "$(ratio "$WORK/w2-$durable.csv" "$W2_WELPOR" "$W2_PEER_XXD")" "<=" 0.8
    check "W2$tag $W2_WELPOR / $W2_PEER_C" "$(ratio "$WORK/w2-$durable.csv" "$W2_WELPOR" "$W2_PEER_C")" "<=" 1.3
    check_rss "W2$tag" "$limit_kib" "4 MiB + $W2_COUNT ranges x $RANGE_BYTES B + the script's $script_bytes B"
  done
}

w3() {
  log "W3 interpreter"
  cd "$WORK" && mkdir -p w3 && cd w3
  w3_inputs "$GEN" "$W3_TARGET_SIZE" "$W3_REPS" "$W3_LINES"
  local expected
  expected=$(sha expected.bin)
  cp target.bin welpor.bin
  reset_tools
  add_tool "welpor --no-sync" "$WELPOR --no-sync welpor.bin w3.pat" "" welpor.bin "$expected"
  measure_set "$WORK/w3.csv" --warmup 1 --runs "$W3_RUNS"
  local lines=$((2 * W3_REPS * W3_LINES))
  local median rate
  median=$(median_of "$WORK/w3.csv" "welpor --no-sync")
  rate=$(awk -v n="$lines" -v t="$median" 'BEGIN { printf "%.0f", n / t }')
  echo
  echo "W3 interpreter: 1 MiB target, a $W3_LINES-line macro of relative patch lines run by %iterate $W3_REPS (both passes: $lines lines)"
  printf '%-22s %9s %16s %8s\n' tool median_s lines_per_s RSS_MiB
  printf '%-22s %9.4f %16s %8s\n' "welpor --no-sync" "$median" "$rate" "$(kib_to_mib "${RSS[0]}")"
  check "W3 script lines per second" "$rate" ">=" 3000000
  echo "  (information only: no memory target for W3; its $((W3_REPS * (W3_LINES - 1))) units are one written range)"
}

# size_label BYTES: "16 GiB" or "256 MiB"
size_label() {
  if [ $(($1 % (1024 * MiB))) = 0 ]; then echo "$(($1 / (1024 * MiB))) GiB"; else echo "$(($1 / MiB)) MiB"; fi
}

# w10_tools DURABLE EXPECTED: the W10 set, as is (0) or durable (1). Every
# tool writes into a sparse image of its own, which is made anew before each
# run (truncated to nothing, then to its size again: no data, all holes), so
# every run writes into holes, as the first patch of a fresh image does.
w10_tools() {
  local durable=$1 expected=$2 d="" s="" w="$WELPOR --no-sync" wn="welpor --no-sync"
  [ "$durable" = 1 ] && { d="-durable"; s=" + sync"; w=$WELPOR; wn="welpor"; }
  sync_of() { [ "$durable" = 1 ] && echo " && sync $1" || true; }
  fresh() { echo "truncate -s 0 $1 && truncate -s $W10_SIZE $1"; }
  reset_tools
  add_tool "$wn" "$w welpor$d.img w10.pat" "$(fresh "welpor$d.img")" "welpor$d.img" "$expected"
  add_tool "xxd -r$s" "xxd -r - xxd$d.img <w10.hex$(sync_of "xxd$d.img")" "$(fresh "xxd$d.img")" "xxd$d.img" "$expected"
  add_tool "C pwrite loop$s" "$PWRITELOOP c$d.img w10.pat$(sync_of "c$d.img")" "$(fresh "c$d.img")" "c$d.img" "$expected"
  W10_PEER_XXD="xxd -r$s"
  W10_PEERS=("xxd -r$s" "C pwrite loop$s")
  W10_WELPOR=$wn
}

w10() {
  cd "$WORK" && mkdir -p w10 && cd w10
  # Offsets strictly increasing and spread over the whole image, one in each
  # of COUNT equal slots (gen w2-list); the script and the hexdump are
  # written by gen too, as the shell's awk clamps numbers at 2^31 - 1.
  "$GEN" w2-list "$W10_SIZE" "$W10_COUNT" 10 >list.txt
  "$GEN" format script <list.txt >w10.pat
  "$GEN" format hexdump <list.txt >w10.hex
  truncate -s "$W10_SIZE" expected.img
  "$GEN" apply expected.img <list.txt
  local DIGEST=nonzero_sha SPARSE_LIMIT_KIB=$((W10_COUNT * W10_KIB_A_WRITE))
  local expected durable f i
  expected=$(nonzero_sha expected.img)
  rm -f expected.img
  for f in welpor xxd c; do truncate -s "$W10_SIZE" "$f.img" "$f-durable.img"; done
  for durable in 0 1; do
    w10_tools "$durable" "$expected"
    log "W10, $([ "$durable" = 1 ] && echo durable || echo as is)"
    measure_set "$WORK/w10-$durable.csv" --warmup 1 --runs "$W10_RUNS"
    local what="as is, welpor with --no-sync" tag=""
    [ "$durable" = 1 ] && { what="durable: welpor as is, each peer followed by a sync of its file"; tag=" (durable)"; }
    print_table "W10 scattered writes in place ($what): $(size_label "$W10_SIZE") sparse image, $W10_COUNT one-byte writes spread over it" \
      "$WORK/w10-$durable.csv" "${W10_PEERS[@]}"
    local line="  allocated on disk after each tool's last run, in MiB (at most $((SPARSE_LIMIT_KIB / 1024)) to stay sparse):"
    for i in "${!NAMES[@]}"; do line+=" ${NAMES[$i]} $(kib_to_mib "$(allocated_kib "${OUTS[$i]}")");"; done
    echo "${line%;}"
    check "W10$tag $W10_WELPOR / $W10_PEER_XXD" "$(ratio "$WORK/w10-$durable.csv" "$W10_WELPOR" "$W10_PEER_XXD")" "<=" 1.0
    check_rss "W10$tag" "$RSS_BASE_KIB"
  done
}

# w11_tools DURABLE EXPECTED: the W11 set, as is (0) or durable (1). The
# outputs are 4 GiB each, so none is kept: before each run the preparation
# (check-outputs.sh) checks the bytes of every output an earlier run left,
# removes it and writes the machine's dirty pages out. At most the input and
# one output are on disk at once.
w11_tools() {
  local durable=$1 expected=$2 s="" w="$WELPOR -o out-welpor.bin --no-sync" wn="welpor --no-sync" i
  [ "$durable" = 1 ] && { s=" + sync"; w="$WELPOR -o out-welpor.bin"; wn="welpor"; }
  # Each peer syncs what it wrote, the file and its folder, as W1's do.
  sync_of() { [ "$durable" = 1 ] && echo " && sync $1 ." || true; }
  local check="sh $(printf %q "$PWD/check-outputs.sh")" dd_out=out-dd.bin
  reset_tools
  add_tool "$wn" "$w input.bin w11.pat" "$check" out-welpor.bin "$expected"
  # The head, the inserted bytes and the rest, all in the one shell that
  # runs every tool's command line.
  add_tool "dd bs=1M$s" "dd if=input.bin of=$dd_out bs=$W11_BLOCK iflag=count_bytes count=$W11_OFFSET status=none &&\
 printf '%s' '$W11_TEXT' >>$dd_out &&\
 dd if=input.bin of=$dd_out bs=$W11_BLOCK iflag=skip_bytes skip=$W11_OFFSET oflag=append conv=notrunc status=none$(sync_of $dd_out)" \
    "$check" $dd_out "$expected"
  add_tool "C loop 1 MiB$s" "$COPYLOOP $W11_BLOCK input.bin out-c.bin $W11_OFFSET $W11_TEXT$(sync_of out-c.bin)" \
    "$check" out-c.bin "$expected"
  {
    echo "# Checks and removes every output an earlier W11 run left, then writes the dirty pages out."
    echo "check() {"
    echo "  [ -e \"\$2\" ] || return 0"
    echo "  got=\$(sha256sum \"\$2\" | cut -d' ' -f1)"
    echo "  if [ \"\$got\" != \"\$3\" ]; then"
    echo "    echo \"\$1 produced WRONG BYTES in \$2 (sha256 \$got, expected \$3)\" >$(printf %q "$WORK/failed.txt")"
    echo "    echo \"bench: FAILED: \$1 produced WRONG BYTES in \$2 (sha256 \$got, expected \$3)\" >&2"
    echo "    exit 1"
    echo "  fi"
    echo "  rm -f \"\$2\""
    echo "}"
    echo "cd $(printf %q "$PWD")"
    for i in "${!NAMES[@]}"; do echo "check $(printf %q "${NAMES[$i]}") ${OUTS[$i]} ${SHAS[$i]}"; done
    echo "sync"
  } >check-outputs.sh
  W11_PEER_DD="dd bs=1M$s"
  W11_PEERS=("dd bs=1M$s" "C loop 1 MiB$s")
  W11_WELPOR=$wn
}

w11_measure() {  # w11_measure DURABLE EXPECTED INPUT_SHA
  local durable=$1 csv="$WORK/w11-$1.csv" i times
  w11_tools "$durable" "$2"
  log "W11 $(size_label "$W11_SIZE"), $([ "$durable" = 1 ] && echo durable || echo as is)"
  run_once_each
  time_tools "$csv" --warmup 0 --runs "$W11_RUNS"
  sh check-outputs.sh   # what the last timed run left
  # Peak RSS, each tool's output checked and removed after its runs.
  RSS=()
  for i in "${!CMDS[@]}"; do
    case "${NAMES[$i]}" in welpor*) times=3 ;; *) times=1 ;; esac
    RSS+=("$(rss_of "${CMDS[$i]}" "${PREPS[$i]}" "$times")")
    verify "${NAMES[$i]}" "${OUTS[$i]}" "${SHAS[$i]}"
    rm -f "${OUTS[$i]}"
  done
  verify "welpor (its input untouched)" input.bin "$3"
  local what="as is, welpor with --no-sync" tag=""
  [ "$durable" = 1 ] && { what="durable: welpor as is, each peer followed by a sync of its file and folder"; tag=" (durable)"; }
  print_table "W11 insert, rebuilt into a copy ($what): $(size_label "$W11_SIZE") input, '$W11_TEXT' inserted at $W11_OFFSET, the whole file rebuilt into -o OUTPUT" \
    "$csv" "${W11_PEERS[@]}"
  check "W11$tag $W11_WELPOR / $W11_PEER_DD" "$(ratio "$csv" "$W11_WELPOR" "$W11_PEER_DD")" "<=" 1.0
  check_rss "W11$tag $(size_label "$W11_SIZE")" "$RSS_BASE_KIB"
  W11_RSS[$W11_SIZE,$durable]=${RSS[$(index_of "$W11_WELPOR")]}
}

# w11_small DURABLE: welpor's peak RSS on the small input, for the memory check.
w11_small() {
  local durable=$1 w="$WELPOR -o out-small.bin --no-sync" name="welpor --no-sync"
  [ "$durable" = 1 ] && { w="$WELPOR -o out-small.bin"; name="welpor"; }
  log "W11 $(size_label "$W11_SMALL"), peak RSS of $name"
  W11_RSS[$W11_SMALL,$durable]=$(rss_of "$w small.bin w11.pat" "rm -f out-small.bin" 3)
  verify "$name ($(size_label "$W11_SMALL"))" out-small.bin "$W11_SMALL_SHA"
  rm -f out-small.bin
}

w11() {
  cd "$WORK" && mkdir -p w11 && cd w11
  # The input and, at most, two outputs (the kept folder of a failed run) at once, and room to spare.
  local need_kib=$((W11_SIZE / 1024 * 7 / 2)) free_kib
  free_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
  if [ "$free_kib" -lt "$need_kib" ]; then
    echo
    echo "W11 skipped: $(df -P . | awk 'NR == 2 { print $6 }') has $((free_kib / 1024)) MiB free; W11 needs $((need_kib / 1024)) MiB" \
      "(the $(size_label "$W11_SIZE") input and its outputs)"
    echo "W11 skipped for want of free space" >>"$WORK/skipped.txt"
    return 0
  fi
  log "W11: generating the $(size_label "$W11_SIZE") input"
  "$GEN" bytes "$W11_SIZE" 11 >input.bin
  "$GEN" bytes "$W11_SMALL" 12 >small.bin
  printf '>%d %s\n' "$W11_OFFSET" "'$W11_TEXT'" >w11.pat
  local expected input_sha durable
  expected=$({ head -c "$W11_OFFSET" input.bin; printf '%s' "$W11_TEXT"; tail -c +"$((W11_OFFSET + 1))" input.bin; } | sha256sum | cut -d' ' -f1)
  W11_SMALL_SHA=$({ head -c "$W11_OFFSET" small.bin; printf '%s' "$W11_TEXT"; tail -c +"$((W11_OFFSET + 1))" small.bin; } | sha256sum | cut -d' ' -f1)
  input_sha=$(sha input.bin)
  for durable in 0 1; do w11_measure "$durable" "$expected" "$input_sha"; done
  echo
  for durable in 0 1; do w11_small "$durable"; done
  local name growth
  for durable in 0 1; do
    name="welpor --no-sync"
    [ "$durable" = 1 ] && name="welpor"
    growth=$(awk -v a="${W11_RSS[$W11_SMALL,$durable]}" -v b="${W11_RSS[$W11_SIZE,$durable]}" 'BEGIN { printf "%.2f", (b - a) / 1024 }')
    echo "W11 memory, $name: peak RSS $(kib_to_mib "${W11_RSS[$W11_SMALL,$durable]}") MiB at $(size_label "$W11_SMALL")," \
      "$(kib_to_mib "${W11_RSS[$W11_SIZE,$durable]}") MiB at $(size_label "$W11_SIZE")"
    check "W11 growth of the peak RSS of $name from $(size_label "$W11_SMALL") to $(size_label "$W11_SIZE"), in MiB" "$growth" "<=" "$(kib_to_mib "$FLAT_KIB")"
  done
  rm -f input.bin small.bin out-*.bin
}

# --- main ----------------------------------------------------------------------

ensure_tools
build_all

TMP_ROOT=${TMPDIR:-/tmp}
# The largest W1 target and the five outputs of one set exist at once.
need_kib=$((800 * 1024))
if wants W1; then
  for s in $W1_SIZES; do
    if [ $((s / 1024 * 6 + 64 * 1024)) -gt "$need_kib" ]; then need_kib=$((s / 1024 * 6 + 64 * 1024)); fi
  done
fi
free_kib=$(df -Pk "$TMP_ROOT" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -gt "$need_kib" ] || die "$TMP_ROOT has $((free_kib / 1024)) MiB free, the run needs $((need_kib / 1024)) MiB"

WORK=$(mktemp -d "$TMP_ROOT/welpor-bench.XXXXXX")
if [ "$KEEP" = 1 ]; then log "keeping $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
declare -A W1_RSS=() W11_RSS=()
: >"$WORK/targets.txt"

{
  echo "welpor benchmark, $(date -u +%Y-%m-%dT%H:%MZ), mode: $([ "$QUICK" = 1 ] && echo quick || echo full)"
  echo "machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
    "$TMP_ROOT on $(df -PT "$TMP_ROOT" | awk 'NR == 2 { print $2 }'), load average at the start $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Medians of hyperfine runs in $ROUNDS rounds, each round starting with another tool; only the ratios within this run count."
  wants W0 && w0
  if wants W1; then
    for s in $W1_SIZES; do w1 "$s"; done
    w1_memory $W1_SIZES
  fi
  wants W2 && w2
  wants W3 && w3
  wants W10 && w10
  wants W11 && w11
  log "done"
  echo
  echo "Summary ($(grep -c ': met' "$WORK/targets.txt" || true) of $(wc -l <"$WORK/targets.txt") targets met; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)):"
  sed 's/^/  /' "$WORK/targets.txt"
  if [ -s "$WORK/skipped.txt" ]; then sed 's/^/  /' "$WORK/skipped.txt"; fi
} | tee "$BUILD/last-run.txt"
