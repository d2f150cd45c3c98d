#!/usr/bin/env bash
# The script maker's benchmark: builds welpor and welpor-diff in Release into
# bench/build-diff, makes the inputs deterministically in a temporary folder
# (removed at the end), checks every result before timing it, and prints one
# table per workload. Only plain Unix tools are peers.
#
#   W5  two 1 GiB files of equal size, 1,000 scattered changed runs of 1-64
#       bytes: welpor-diff beside `cmp -l | wc -l`; the script applied in
#       place beside `xxd -r` applying the same changes.
#   W6  a 64 MiB file and a copy with 100 inserts and 100 deletes of 1-64
#       bytes: welpor-diff's time and peak memory, the script's size (plain
#       and gzip -9), and applying it with -o.
#
#   bench/diff.sh [--quick]     --quick: 64 MiB for W5, one timing run each
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "$0")" && pwd)
REPO=$(dirname "$BENCH_DIR")
BUILD="$BENCH_DIR/build-diff"
W5_SIZE=$((1024 * 1024 * 1024))
RUNS=5
if [ "${1:-}" = "--quick" ]; then W5_SIZE=$((64 * 1024 * 1024)); RUNS=1; fi
W6_SIZE=$((64 * 1024 * 1024))

log() { echo "$*" >&2; }
die() { echo "bench: $*" >&2; exit 1; }
for tool in hyperfine xxd cmp gzip python3 cmake ninja cc; do
  command -v "$tool" >/dev/null || die "$tool is missing (bench/run.sh installs the same tools)"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"

log "building welpor and welpor-diff (Release) in $BUILD"
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWELPOR_TESTS=OFF >"$BUILD.log" 2>&1 ||
  { cat "$BUILD.log" >&2; die "configure failed"; }
cmake --build "$BUILD" --target welpor welpor-diff >>"$BUILD.log" 2>&1 || { cat "$BUILD.log" >&2; die "build failed"; }
cc -O2 -Wall -o "$BUILD/gen" "$BENCH_DIR/gen.c"
WELPOR="$BUILD/welpor"
DIFF="$BUILD/welpor-diff"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/welpor-diff-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

sha() { sha256sum "$1" | cut -d' ' -f1; }
median() { python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
peak_mib() {  # peak_mib COMMAND...: the peak resident set of the command, in MiB
  /usr/bin/time -f %M -o rss.txt "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.1f", $1 / 1024 }' rss.txt
}
peak_anon_mib() {  # peak_anon_mib COMMAND...: the peak of the command's own memory
  # (RssAnon, sampled every 2 ms), without the pages of mapped input files
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 now
  while [ -r "/proc/$pid/status" ]; do
    now=$(awk '/^RssAnon:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$now" ] && [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.002
  done
  wait "$pid" || true
  awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }'
}
timed() {  # timed NAME PREPARE COMMAND: median seconds over RUNS runs
  hyperfine --style none --runs "$RUNS" --warmup 1 --prepare "$2" --export-json "$1.json" "$3" >/dev/null 2>&1 ||
    die "timing $1 failed"
  median "$1.json"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Changes RUNS runs of 1-64 bytes of FILE in place, at scattered offsets, and
# writes the same changes as an xxd hexdump to XXD.
scatter() {  # scatter FILE COUNT SEED XXD
  python3 - "$@" <<'PY'
import random, sys
path, count, seed, xxd = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = random.Random(seed)
with open(path, "r+b") as f:
    f.seek(0, 2); size = f.tell()
    starts = sorted(rng.sample(range(0, size - 64, 4096), count))
    lines = []
    for start in starts:
        length = rng.randint(1, 64)
        f.seek(start); old = f.read(length)
        new = bytes((b ^ rng.randint(1, 255)) for b in old)
        f.seek(start); f.write(new)
        for at in range(0, length, 16):
            lines.append("%08x: %s" % (start + at, new[at:at + 16].hex()))
with open(xxd, "w") as out:
    out.write("\n".join(lines) + "\n")
PY
}

# Inserts and deletes COUNT runs each of 1-64 bytes, scattered, into a copy.
shift_edits() {  # shift_edits FROM TO COUNT SEED
  python3 - "$@" <<'PY'
import random, sys
source, target, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
data = open(source, "rb").read()
places = sorted(rng.sample(range(0, len(data) - 64, 4096), 2 * count))
kinds = ["insert"] * count + ["delete"] * count
rng.shuffle(kinds)
out, at = [], 0
for place, kind in zip(places, kinds):
    out.append(data[at:place]); at = place
    length = rng.randint(1, 64)
    if kind == "insert":
        out.append(bytes(rng.randint(0, 255) for _ in range(length)))
    else:
        at += length
out.append(data[at:])
open(target, "wb").write(b"".join(out))
PY
}

echo "== W5: two files of $((W5_SIZE / 1048576)) MiB, equal size, 1,000 scattered changed runs"
"$BUILD/gen" bytes "$W5_SIZE" 5 > a.bin
cp a.bin b.bin
scatter b.bin 1000 55 w5.xxd
"$DIFF" -o w5.pat a.bin b.bin
cp a.bin c.bin && "$WELPOR" c.bin w5.pat >/dev/null && [ "$(sha c.bin)" = "$(sha b.bin)" ] || die "W5: the script does not give b.bin"
cp a.bin c.bin && xxd -r w5.xxd c.bin && [ "$(sha c.bin)" = "$(sha b.bin)" ] || die "W5: xxd -r does not give b.bin"
make_s=$(timed w5-diff : "$DIFF -o w5.pat a.bin b.bin")
cmp_s=$(timed w5-cmp : "cmp -l a.bin b.bin | wc -l")
apply_s=$(timed w5-apply "cp a.bin c.bin" "$WELPOR c.bin w5.pat")
xxd_s=$(timed w5-xxd "cp a.bin c.bin" "xxd -r w5.xxd c.bin")
make_rss=$(peak_mib "$DIFF" -o w5.pat a.bin b.bin)
make_anon=$(peak_anon_mib "$DIFF" -o w5.pat a.bin b.bin)
printf '%-34s %10s %10s\n' "" "median_s" "ratio"
printf '%-34s %10s %10s\n' "welpor-diff -o w5.pat a.bin b.bin" "$make_s" "$(ratio "$make_s" "$cmp_s")"
printf '%-34s %10s %10s\n' "cmp -l a.bin b.bin | wc -l" "$cmp_s" "1.000"
printf '%-34s %10s %10s\n' "welpor c.bin w5.pat (in place)" "$apply_s" "$(ratio "$apply_s" "$xxd_s")"
printf '%-34s %10s %10s\n' "xxd -r w5.xxd c.bin (in place)" "$xxd_s" "1.000"
echo "  welpor-diff peak RSS ${make_rss} MiB (the mapped inputs' pages included), own memory ${make_anon} MiB; script $(stat -c %s w5.pat) bytes, $(grep -c '^?' w5.pat) test lines"
echo "  target: making <= 1.5 x cmp -l: $(awk -v r="$(ratio "$make_s" "$cmp_s")" 'BEGIN { print (r <= 1.5 ? "met" : "NOT met") " (" r ")" }')"
echo "  target: applying <= 1.0 x xxd -r: $(awk -v r="$(ratio "$apply_s" "$xxd_s")" 'BEGIN { print (r <= 1.0 ? "met" : "NOT met") " (" r ")" }')"
rm -f a.bin b.bin c.bin

echo "== W6: a file of 64 MiB and a copy with 100 inserts and 100 deletes of 1-64 bytes"
"$BUILD/gen" bytes "$W6_SIZE" 6 > a.bin
shift_edits a.bin b.bin 100 66
"$DIFF" -o w6.pat --undo w6-undo.pat a.bin b.bin
"$WELPOR" -o c.bin a.bin w6.pat >/dev/null && [ "$(sha c.bin)" = "$(sha b.bin)" ] || die "W6: the script does not give b.bin"
"$WELPOR" -o d.bin b.bin w6-undo.pat >/dev/null && [ "$(sha d.bin)" = "$(sha a.bin)" ] || die "W6: the undo script does not give a.bin"
make_s=$(timed w6-diff : "$DIFF -o w6.pat a.bin b.bin")
apply_s=$(timed w6-apply "rm -f c.bin" "$WELPOR -o c.bin a.bin w6.pat")
make_rss=$(peak_mib "$DIFF" -o w6.pat a.bin b.bin)
make_anon=$(peak_anon_mib "$DIFF" -o w6.pat a.bin b.bin)
apply_rss=$(peak_mib "$WELPOR" -o c.bin a.bin w6.pat)
plain=$(stat -c %s w6.pat)
packed=$(gzip -9 -c w6.pat | wc -c)
printf '%-40s %10s %12s\n' "" "median_s" "peak_RSS_MiB"
printf '%-40s %10s %12s\n' "welpor-diff -o w6.pat a.bin b.bin" "$make_s" "$make_rss"
printf '%-40s %10s %12s\n' "welpor -o c.bin a.bin w6.pat" "$apply_s" "$apply_rss"
echo "  welpor-diff's own memory (without the mapped inputs' pages): ${make_anon} MiB"
echo "  script: $plain bytes plain, $packed bytes with gzip -9; $(grep -c '^>' w6.pat) insert lines, $(grep -c '^<' w6.pat) delete lines"
echo "  changed bytes: $(cmp -l a.bin b.bin 2>/dev/null | wc -l) differ by position (every byte after the first insert shifts)"
