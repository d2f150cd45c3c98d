# shellcheck shell=bash
# The timing and memory helpers of the side-by-side benchmarks
# (bench/digest.sh, bench/include.sh, bench/diff.sh), sourced by them. They
# need bash 5 (EPOCHREALTIME) and, for the peaks of memory, /usr/bin/time.

# The wall time of one run of the command, in seconds; the command must
# succeed, and its output is dropped. The clock is the shell's own, so no
# clock program starts inside the figure.
seconds() {
  local start end
  start=${EPOCHREALTIME/[.,]/}
  "$@" > /dev/null 2>&1 || { echo "bench: failed: $*" >&2; return 1; }
  end=${EPOCHREALTIME/[.,]/}
  printf '%d.%06d\n' $(((end - start) / 1000000)) $(((end - start) % 1000000))
}

# The median of the numbers on standard input, one a line (of an even
# count, the lower of the two middle ones).
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# A / B with three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

kib_to_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# --- a set of shell command lines, timed in turn ------------------------------
#
#   timed_reset
#   timed_add NAME PREPARE COMMAND    PREPARE runs, untimed, before every run
#                                     of COMMAND (':' for nothing)
#   timed_run RUNS                    RUNS rounds; each runs every command once,
#                                     round k starting with the k-th command, so
#                                     that neither the order nor a slow stretch
#                                     of a shared machine favours one of them
#   timed_median NAME                 the median of NAME's runs, in seconds
#
# Every command runs as `sh -c COMMAND`, the peers as welpor, so each figure
# holds the same start of a shell.

timed_reset() {
  T_NAMES=() T_PREPS=() T_CMDS=()
  unset T_TIMES
  declare -gA T_TIMES=()
}
timed_add() { T_NAMES+=("$1") T_PREPS+=("$2") T_CMDS+=("$3"); }
timed_run() {
  local runs=$1 round i k n=${#T_NAMES[@]} t
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < n; i++)); do
      k=$(((i + round) % n))
      sh -c "${T_PREPS[$k]}" > /dev/null 2>&1 || { echo "bench: failed: ${T_PREPS[$k]}" >&2; return 1; }
      t=$(seconds sh -c "${T_CMDS[$k]}") || return 1
      T_TIMES[${T_NAMES[$k]}]+=" $t"
    done
  done
}
timed_median() {
  # shellcheck disable=SC2086  # the runs are one word each
  printf '%s\n' ${T_TIMES[$1]} | median | xargs printf '%.4f'
}

# --- memory --------------------------------------------------------------------

# The peak resident set of a shell command line over TIMES runs (1 by
# default), the median of them, in KiB: /usr/bin/time's figure, the largest
# process of the run, the pages of mapped files included. PREPARE runs,
# unmeasured, before each run; the command must succeed.
peak_kib() {  # peak_kib PREPARE COMMAND [TIMES]
  local k out peaks=""
  out=$(mktemp)
  for ((k = 0; k < ${3:-1}; k++)); do
    sh -c "$1" > /dev/null 2>&1 || { rm -f "$out"; echo "bench: failed: $1" >&2; return 1; }
    /usr/bin/time -f %M -o "$out" sh -c "$2" > /dev/null 2>&1 || { rm -f "$out"; echo "bench: failed: $2" >&2; return 1; }
    peaks+="$(tail -n 1 "$out")"$'\n'
  done
  rm -f "$out"
  printf '%s' "$peaks" | median
}

# The peak of a command's own memory in KiB: RssAnon, sampled every 2 ms,
# which leaves out the pages of the files it maps.
peak_anon_kib() {  # peak_anon_kib COMMAND...
  "$@" > /dev/null 2>&1 &
  local pid=$! peak=0 now
  while [ -r "/proc/$pid/status" ]; do
    now=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
    [ -n "$now" ] && [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.002
  done
  wait "$pid" || true
  echo "$peak"
}

# --- targets -------------------------------------------------------------------

# target DESCRIPTION VALUE OP LIMIT (OP is <=, < or >=): prints the line
# "  target: DESCRIPTION OP LIMIT: met (VALUE)", or NOT met, and adds it to
# the file $TARGETS where that is set, for a summary at the end.
target() {
  local ok line
  ok=$(awk -v v="$2" -v l="$4" -v op="$3" 'BEGIN {
    met = (op == "<=") ? v <= l : (op == "<") ? v < l : v >= l
    print met ? "met" : "NOT met" }')
  line="target: $1 $3 $4: $ok ($2)"
  echo "  $line"
  if [ -n "${TARGETS:-}" ]; then echo "$line" >> "$TARGETS"; fi
}

# read_bench_options HELP_COMMAND ARGS...: the options every benchmark
# takes: --quick (QUICK=1), --keep (KEEP=1), --only LIST (ONLY, left as the
# caller set it otherwise), and --help, which runs HELP_COMMAND and exits.
read_bench_options() {
  local help=$1
  shift
  QUICK=0
  KEEP=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --quick) QUICK=1 ;;
      --keep) KEEP=1 ;;
      --only) ONLY="$2"; shift ;;
      --only=*) ONLY="${1#--only=}" ;;
      -h|--help) eval "$help"; exit 0 ;;
      *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
  done
}

# wants WORKLOAD: the workload is among those --only names.
wants() { case ",$ONLY," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
