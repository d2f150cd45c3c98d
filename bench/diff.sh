#!/usr/bin/env bash
# The script maker's benchmark: builds welpor and welpor-diff in Release into
# bench/build-diff, makes or fetches the inputs in a temporary folder (removed
# at the end), checks every result byte for byte before timing it and again
# after, and prints one table per workload, a "met" or "NOT met" line per
# target and, at the end, all the target lines together. The output is also
# left in bench/build-diff/last-run.txt.
#
#   W5  two 1 GiB files of equal size, 1,000 scattered changed runs of 1-64
#       bytes: welpor-diff --inline beside `cmp -l | wc -l`; the script
#       applied in place beside `xxd -r` applying the same changes.
#   W6  a 64 MiB file and a copy with 100 inserts and 100 deletes of 1-64
#       bytes: welpor-diff --inline's time and peak memory, the script's size
#       (plain and gzip -9), and applying it with -o.
#   W5 and W6 also make and apply the bundle once, for information: the
#   readable script is what their peers do the work of.
#   W7  npm's @esbuild/linux-x64 0.19.11 -> 0.19.12, package/bin/esbuild
#       (a program of 9.6 MB, both of one size)
#   W8  Debian's openssl 3.0.20-1~deb12u2 -> 3.0.22-1~deb12u2, usr/bin/openssl
#       (a program of 1 MB, both of one size)
#   W9  npm's @rollup/rollup-linux-x64-gnu 4.9.5 -> 4.9.6,
#       package/rollup.linux-x64-gnu.node (a shared library of 2.6 MB, the
#       newer 12 KiB smaller)
#
# The real pairs W7-W9 set the bundle (welpor-diff -o) beside the delta tools
# xdelta3 and bsdiff/bspatch, installed with apt-get where missing: the size
# of each (the bundle as a gzipped tar), the time and peak memory of making
# and of applying each (welpor -o --no-sync; and durable: welpor as it is,
# each peer followed by a sync of its output file), and the --inline script
# applied with -o against the same script in place on a copy.
#
#   bench/diff.sh [--quick] [--only W5,W6,W7,W8,W9] [--keep]
#
#   --quick   W5 at 64 MiB, one run of everything
#   --only    run only the listed workloads
#   --keep    keep the temporary folder (its name is printed)
set -euo pipefail

BENCH_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(dirname "$BENCH_DIR")
BUILD="$BENCH_DIR/build-diff"
# shellcheck source=timing.sh
source "$BENCH_DIR/timing.sh"

ONLY="W5,W6,W7,W8,W9"
read_bench_options "awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' \"\$0\"" "$@"

W5_SIZE=$((1024 * 1024 * 1024))
W6_SIZE=$((64 * 1024 * 1024))
RUNS=5          # W5 and W6, each command
APPLY_RUNS=5    # applying a real pair, each tool, as is and durable
MAKE_RUNS=3     # making a real pair's patch, and applying its --inline script
PEAK_RUNS=3     # the peaks of memory that a target holds: the median of this many
if [ "$QUICK" = 1 ]; then
  W5_SIZE=$((64 * 1024 * 1024)); RUNS=1; APPLY_RUNS=1; MAKE_RUNS=1; PEAK_RUNS=1
fi
JOBS=${BENCH_JOBS:-4}   # the build's parallel jobs: the machine is shared

log() { echo "[$((SECONDS / 60))m$((SECONDS % 60))s] $*" >&2; }
die() { echo "bench: FAILED: $*" >&2; exit 1; }

APT_UPDATED=0
apt_update_once() {
  if [ "$APT_UPDATED" = 0 ]; then apt-get update -qq >&2; APT_UPDATED=1; fi
}
apt_install() {
  command -v apt-get > /dev/null || die "apt-get not found; install $* by hand"
  apt_update_once
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >&2
}

for tool in cmp gzip tar python3 cmake ninja cc; do
  command -v "$tool" > /dev/null || die "$tool is missing (bench/run.sh installs the same tools)"
done
[ -x /usr/bin/time ] || die "/usr/bin/time is missing (apt-get install time)"
if wants W5; then command -v xxd > /dev/null || die "xxd is missing (apt-get install xxd)"; fi
if wants W7 || wants W8 || wants W9; then
  for tool in curl dpkg-deb; do command -v "$tool" > /dev/null || die "$tool is missing"; done
  command -v xdelta3 > /dev/null || apt_install xdelta3
  { command -v bsdiff && command -v bspatch; } > /dev/null || apt_install bsdiff
fi

log "building welpor and welpor-diff (Release) in $BUILD"
cmake -S "$REPO" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWELPOR_TESTS=OFF > "$BUILD.log" 2>&1 ||
  { cat "$BUILD.log" >&2; die "configure failed"; }
cmake --build "$BUILD" -j "$JOBS" --target welpor welpor-diff >> "$BUILD.log" 2>&1 ||
  { cat "$BUILD.log" >&2; die "build failed"; }
cc -O2 -Wall -o "$BUILD/gen" "$BENCH_DIR/gen.c"
# Quoted for the command lines that sh takes apart.
WELPOR=$(printf %q "$BUILD/welpor")
DIFF=$(printf %q "$BUILD/welpor-diff")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/welpor-diff-bench-XXXXXX")
if [ "$KEEP" = 1 ]; then log "keeping $WORK"; else trap 'rm -rf "$WORK"' EXIT; fi
TARGETS="$WORK/targets.txt"
: > "$TARGETS"

same() {  # same WHAT FILE EXPECTED: FILE must hold exactly EXPECTED's bytes
  [ -f "$2" ] || die "$1 left no file $2"
  cmp -s "$2" "$3" || die "$1 produced WRONG BYTES in $2 (they differ from $3)"
}
mib() { kib_to_mib "$1"; }

# Changes RUNS runs of 1-64 bytes of FILE in place, at scattered offsets, and
# writes the same changes as an xxd hexdump to XXD.
scatter() {  # scatter FILE COUNT SEED XXD
  python3 - "$@" << 'PY'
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
  python3 - "$@" << 'PY'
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

# The bundle of a.bin and b.bin (the maker's default form), made and
# applied once with -o into OUT, checked, for information: W5 and W6 time
# the readable form, which their peers do the same work as.
bundle_once() {  # bundle_once TAG OUT
  local make apply
  make=$(/usr/bin/time -f '%e s, peak RSS %M KiB' "$BUILD/welpor-diff" -o bundle.pat a.bin b.bin 2>&1 > /dev/null) ||
    die "welpor-diff failed on the bundle of $1"
  rm -f "$2"
  apply=$(/usr/bin/time -f '%e s, peak RSS %M KiB' "$BUILD/welpor" -q -o "$2" a.bin bundle.pat 2>&1 > /dev/null) ||
    die "welpor failed on the bundle of $1"
  same "welpor, the bundle ($1)" "$2" b.bin
  echo "  (information, one run: the bundle, welpor-diff -o bundle.pat a.bin b.bin: $make;" \
    "$(stat -c %s bundle.pat) + $(stat -c %s bundle.pat.data 2> /dev/null || echo 0) bytes; welpor -o: $apply)"
}

w5() {
  log "W5"
  mkdir -p "$WORK/w5" && cd "$WORK/w5"
  echo
  echo "== W5: two files of $((W5_SIZE / 1048576)) MiB, equal size, 1,000 scattered changed runs"
  "$BUILD/gen" bytes "$W5_SIZE" 5 > a.bin
  cp a.bin b.bin
  scatter b.bin 1000 55 w5.xxd
  "$BUILD/welpor-diff" --inline -o w5.pat a.bin b.bin
  cp a.bin c-w.bin
  "$BUILD/welpor" c-w.bin w5.pat > /dev/null || die "welpor failed on W5"
  same "welpor (W5)" c-w.bin b.bin
  cp a.bin c-x.bin
  xxd -r w5.xxd c-x.bin || die "xxd -r failed on W5"
  same "xxd -r (W5)" c-x.bin b.bin
  timed_reset
  timed_add make : "$DIFF --inline -o w5.pat a.bin b.bin"
  timed_add cmp : "cmp -l a.bin b.bin | wc -l"
  timed_add apply "cp a.bin c-w.bin" "$WELPOR c-w.bin w5.pat"
  timed_add xxd "cp a.bin c-x.bin" "xxd -r w5.xxd c-x.bin"
  timed_run "$RUNS"
  same "welpor (W5, its last timed run)" c-w.bin b.bin
  same "xxd -r (W5, its last timed run)" c-x.bin b.bin
  local make_s cmp_s apply_s xxd_s make_rss make_anon
  make_s=$(timed_median make) cmp_s=$(timed_median cmp) apply_s=$(timed_median apply) xxd_s=$(timed_median xxd)
  make_rss=$(peak_kib : "$DIFF --inline -o w5.pat a.bin b.bin")
  make_anon=$(peak_anon_kib "$BUILD/welpor-diff" --inline -o w5.pat a.bin b.bin)
  printf '%-44s %10s %10s\n' "" "median_s" "ratio"
  printf '%-44s %10s %10s\n' "welpor-diff --inline -o w5.pat a.bin b.bin" "$make_s" "$(ratio "$make_s" "$cmp_s")"
  printf '%-44s %10s %10s\n' "cmp -l a.bin b.bin | wc -l" "$cmp_s" "1.000"
  printf '%-44s %10s %10s\n' "welpor c.bin w5.pat (in place)" "$apply_s" "$(ratio "$apply_s" "$xxd_s")"
  printf '%-44s %10s %10s\n' "xxd -r w5.xxd c.bin (in place)" "$xxd_s" "1.000"
  echo "  welpor-diff peak RSS $(mib "$make_rss") MiB (the mapped inputs' pages included), own memory $(mib "$make_anon") MiB;" \
    "script $(stat -c %s w5.pat) bytes, $(grep -c '^?' w5.pat) test lines"
  target "W5 making / cmp -l" "$(ratio "$make_s" "$cmp_s")" "<=" 1.5
  target "W5 applying / xxd -r" "$(ratio "$apply_s" "$xxd_s")" "<=" 1.0
  bundle_once W5 c-w.bin
  cd "$WORK" && rm -rf w5
}

w6() {
  log "W6"
  mkdir -p "$WORK/w6" && cd "$WORK/w6"
  echo
  echo "== W6: a file of 64 MiB and a copy with 100 inserts and 100 deletes of 1-64 bytes"
  "$BUILD/gen" bytes "$W6_SIZE" 6 > a.bin
  shift_edits a.bin b.bin 100 66
  "$BUILD/welpor-diff" --inline -o w6.pat --undo w6-undo.pat a.bin b.bin
  "$BUILD/welpor" -o c.bin a.bin w6.pat > /dev/null || die "welpor failed on W6"
  same "welpor (W6)" c.bin b.bin
  "$BUILD/welpor" -o d.bin b.bin w6-undo.pat > /dev/null || die "welpor failed on the undo script of W6"
  same "welpor, the undo script (W6)" d.bin a.bin
  timed_reset
  timed_add make : "$DIFF --inline -o w6.pat a.bin b.bin"
  timed_add apply "rm -f c.bin" "$WELPOR -o c.bin a.bin w6.pat"
  timed_run "$RUNS"
  same "welpor (W6, its last timed run)" c.bin b.bin
  local make_s apply_s make_rss make_anon apply_rss plain packed
  make_s=$(timed_median make) apply_s=$(timed_median apply)
  make_rss=$(peak_kib : "$DIFF --inline -o w6.pat a.bin b.bin")
  make_anon=$(peak_anon_kib "$BUILD/welpor-diff" --inline -o w6.pat a.bin b.bin)
  apply_rss=$(peak_kib "rm -f c.bin" "$WELPOR -o c.bin a.bin w6.pat")
  plain=$(stat -c %s w6.pat)
  packed=$(gzip -9 -c w6.pat | wc -c)
  printf '%-44s %10s %12s\n' "" "median_s" "peak_RSS_MiB"
  printf '%-44s %10s %12s\n' "welpor-diff --inline -o w6.pat a.bin b.bin" "$make_s" "$(mib "$make_rss")"
  printf '%-44s %10s %12s\n' "welpor -o c.bin a.bin w6.pat" "$apply_s" "$(mib "$apply_rss")"
  echo "  welpor-diff's own memory (without the mapped inputs' pages): $(mib "$make_anon") MiB"
  echo "  script: $plain bytes plain, $packed bytes with gzip -9; $(grep -c '^>' w6.pat) insert lines, $(grep -c '^<' w6.pat) delete lines"
  echo "  changed bytes: $(cmp -l a.bin b.bin 2> /dev/null | wc -l) differ by position (every byte after the first insert shifts)"
  bundle_once W6 c.bin
  cd "$WORK" && rm -rf w6
}

# --- the real release pairs --------------------------------------------------

fetch_npm() {  # fetch_npm PACKAGE VERSION PATH NAME: PATH of that npm release as NAME
  local base=${1##*/} dir="npm-$2"
  curl -sSf -o "$dir.tgz" "https://registry.npmjs.org/$1/-/$base-$2.tgz" || die "cannot fetch $1 $2 from npm"
  mkdir "$dir" && tar xzf "$dir.tgz" -C "$dir"
  cp "$dir/$3" "$4"
}
fetch_deb() {  # fetch_deb PACKAGE VERSION PATH NAME: PATH of that Debian package as NAME
  local dir="deb-$2"
  mkdir "$dir"
  # apt-get download finds a version only in the lists it has: read them anew once.
  (cd "$dir" && apt-get download "$1=$2" > /dev/null 2>&1) ||
    { apt_update_once; (cd "$dir" && apt-get download "$1=$2" > /dev/null 2>&1); } ||
    die "cannot fetch Debian's $1 $2 (apt-get download)"
  dpkg-deb -x "$dir/$1_"*.deb "$dir/root"
  cp "$dir/root/$3" "$4"
}

# A row of the real pairs' tables: the tool, then the columns; a heading
# is a row of titles.
row() { printf '  %-50s' "$1"; shift; printf ' %12s' "$@"; echo; }
heading() { printf ' %-51s' "$1"; shift; printf ' %12s' "$@"; echo; }

# real_pair TAG TITLE: old.bin and new.bin of the current folder, every figure.
real_pair() {
  local tag=$1 title=$2
  local old=old.bin new=new.bin
  local osize nsize
  osize=$(stat -c %s "$old") nsize=$(stat -c %s "$new")
  echo
  echo "== $tag: $title ($osize -> $nsize bytes)"

  # Make every patch once and check what each gives, before any timing.
  log "$tag: making and checking each patch"
  "$BUILD/welpor-diff" -o b.pat "$old" "$new"
  "$BUILD/welpor-diff" --inline -o i.pat "$old" "$new"
  xdelta3 -e -9 -f -s "$old" "$new" x.xd
  bsdiff "$old" "$new" b.bs
  "$BUILD/welpor" -q --no-sync -o w.out "$old" b.pat > /dev/null || die "welpor failed on the bundle ($tag)"
  same "welpor, the bundle ($tag)" w.out "$new"
  "$BUILD/welpor" -q -o wd.out "$old" b.pat > /dev/null || die "welpor failed on the bundle, durable ($tag)"
  same "welpor, durable ($tag)" wd.out "$new"
  xdelta3 -d -f -s "$old" x.xd x.out || die "xdelta3 -d failed ($tag)"
  same "xdelta3 -d ($tag)" x.out "$new"
  bspatch "$old" bs.out b.bs || die "bspatch failed ($tag)"
  same "bspatch ($tag)" bs.out "$new"
  "$BUILD/welpor" -q --no-sync -o i.out "$old" i.pat > /dev/null || die "welpor -o failed on the --inline script ($tag)"
  same "welpor -o, the --inline script ($tag)" i.out "$new"
  # In place on a copy: the file itself where the sizes agree, else the @
  # copy that inserts and deletes rebuild it into (its name begins with @).
  local inplace=copy.bin
  [ "$osize" = "$nsize" ] || inplace=@opy.bin
  cp "$old" copy.bin && rm -f @opy.bin
  "$BUILD/welpor" -q --no-sync copy.bin i.pat > /dev/null || die "welpor in place failed on the --inline script ($tag)"
  same "welpor in place, the --inline script ($tag)" "$inplace" "$new"
  local bundle_files=(b.pat) data=0
  [ -f b.pat.data ] && { bundle_files+=(b.pat.data); data=$(stat -c %s b.pat.data); }

  # Sizes.
  local script gz xd bs inl inl_gz
  script=$(stat -c %s b.pat)
  gz=$(tar c "${bundle_files[@]}" | gzip -9 | wc -c)
  xd=$(stat -c %s x.xd) bs=$(stat -c %s b.bs)
  inl=$(stat -c %s i.pat) inl_gz=$(gzip -9 -c i.pat | wc -c)
  heading "sizes, in bytes" plain "gzip -9" "/ xdelta3"
  row "welpor bundle: script $script + data $data" "$((script + data))" "$gz" "$(ratio "$gz" "$xd")"
  row "xdelta3 -e -9" "$xd" "" "1.000"
  row "bsdiff" "$bs" "" "$(ratio "$bs" "$xd")"
  row "welpor-diff --inline script (information)" "$inl" "$inl_gz" "$(ratio "$inl_gz" "$xd")"

  # Making.
  log "$tag: timing the making, $MAKE_RUNS runs each"
  timed_reset
  timed_add welpor-diff : "$DIFF -o b.pat $old $new"
  timed_add xdelta3 : "xdelta3 -e -9 -f -s $old $new x.xd"
  timed_add bsdiff : "bsdiff $old $new b.bs"
  timed_run "$MAKE_RUNS"
  "$BUILD/welpor" -q --no-sync -o w.out "$old" b.pat > /dev/null || die "welpor failed on the remade bundle ($tag)"
  same "welpor, the bundle remade ($tag)" w.out "$new"
  xdelta3 -d -f -s "$old" x.xd x.out || die "xdelta3 -d failed on the remade patch ($tag)"
  same "xdelta3 -d, the patch remade ($tag)" x.out "$new"
  bspatch "$old" bs.out b.bs || die "bspatch failed on the remade patch ($tag)"
  same "bspatch, the patch remade ($tag)" bs.out "$new"
  local mk_w mk_x mk_b rss_w rss_x rss_b anon_w
  mk_w=$(timed_median welpor-diff) mk_x=$(timed_median xdelta3) mk_b=$(timed_median bsdiff)
  rss_w=$(peak_kib : "$DIFF -o b.pat $old $new" "$PEAK_RUNS")
  rss_x=$(peak_kib : "xdelta3 -e -9 -f -s $old $new x.xd" "$PEAK_RUNS")
  rss_b=$(peak_kib : "bsdiff $old $new b.bs")
  anon_w=$(peak_anon_kib "$BUILD/welpor-diff" -o b.pat "$old" "$new")
  heading "making, median of $MAKE_RUNS" seconds "/ xdelta3" peak_RSS_MiB "/ xdelta3"
  row "welpor-diff -o b.pat old new" "$mk_w" "$(ratio "$mk_w" "$mk_x")" "$(mib "$rss_w")" "$(ratio "$rss_w" "$rss_x")"
  row "xdelta3 -e -9 -s old new x.xd" "$mk_x" "1.000" "$(mib "$rss_x")" "1.000"
  row "bsdiff old new b.bs" "$mk_b" "$(ratio "$mk_b" "$mk_x")" "$(mib "$rss_b")" "$(ratio "$rss_b" "$rss_x")"
  echo "   (welpor-diff's own memory, without the mapped inputs' pages: $(mib "$anon_w") MiB)"

  # Applying, as is and durable. Every run writes a new file.
  log "$tag: timing the applying, $APPLY_RUNS runs each, as is and durable"
  timed_reset
  timed_add welpor "rm -f w.out" "$WELPOR -q --no-sync -o w.out $old b.pat"
  timed_add xdelta3 "rm -f x.out" "xdelta3 -d -f -s $old x.xd x.out"
  timed_add bspatch "rm -f bs.out" "bspatch $old bs.out b.bs"
  timed_add welpor-durable "rm -f wd.out; sync" "$WELPOR -q -o wd.out $old b.pat"
  timed_add xdelta3-durable "rm -f xd.out; sync" "xdelta3 -d -f -s $old x.xd xd.out && sync xd.out"
  timed_add bspatch-durable "rm -f bsd.out; sync" "bspatch $old bsd.out b.bs && sync bsd.out"
  timed_run "$APPLY_RUNS"
  local f
  for f in w.out x.out bs.out wd.out xd.out bsd.out; do same "the last timed run of each applier ($tag)" "$f" "$new"; done
  local ap_w ap_x ap_b du_w du_x du_b ar_w ar_x ar_b
  ap_w=$(timed_median welpor) ap_x=$(timed_median xdelta3) ap_b=$(timed_median bspatch)
  du_w=$(timed_median welpor-durable) du_x=$(timed_median xdelta3-durable) du_b=$(timed_median bspatch-durable)
  ar_w=$(peak_kib "rm -f w.out" "$WELPOR -q --no-sync -o w.out $old b.pat" "$PEAK_RUNS")
  ar_x=$(peak_kib "rm -f x.out" "xdelta3 -d -f -s $old x.xd x.out")
  ar_b=$(peak_kib "rm -f bs.out" "bspatch $old bs.out b.bs")
  for f in w.out x.out bs.out; do same "the last measured run of each applier ($tag)" "$f" "$new"; done
  heading "applying, median of $APPLY_RUNS" seconds "/ xdelta3" "/ bspatch" peak_RSS_MiB
  row "welpor -o w.out --no-sync old b.pat" "$ap_w" "$(ratio "$ap_w" "$ap_x")" "$(ratio "$ap_w" "$ap_b")" "$(mib "$ar_w")"
  row "xdelta3 -d -s old x.xd x.out" "$ap_x" "1.000" "$(ratio "$ap_x" "$ap_b")" "$(mib "$ar_x")"
  row "bspatch old bs.out b.bs" "$ap_b" "$(ratio "$ap_b" "$ap_x")" "1.000" "$(mib "$ar_b")"
  heading "durable (each peer followed by a sync of its file)" seconds "/ xdelta3" "/ bspatch"
  row "welpor -o wd.out old b.pat" "$du_w" "$(ratio "$du_w" "$du_x")" "$(ratio "$du_w" "$du_b")"
  row "xdelta3 -d ... && sync xd.out" "$du_x" "1.000" "$(ratio "$du_x" "$du_b")"
  row "bspatch ... && sync bsd.out" "$du_b" "$(ratio "$du_b" "$du_x")" "1.000"

  # The --inline script, into a copy and in place.
  log "$tag: timing the --inline script, $MAKE_RUNS runs each"
  timed_reset
  timed_add inline-o "rm -f i.out" "$WELPOR -q --no-sync -o i.out $old i.pat"
  timed_add inline-in-place "cp $old copy.bin && rm -f @opy.bin" "$WELPOR -q --no-sync copy.bin i.pat"
  timed_run "$MAKE_RUNS"
  same "welpor -o, the --inline script, its last timed run ($tag)" i.out "$new"
  same "welpor in place, the --inline script, its last timed run ($tag)" "$inplace" "$new"
  local in_o in_p ir_o ir_p
  in_o=$(timed_median inline-o) in_p=$(timed_median inline-in-place)
  ir_o=$(peak_kib "rm -f i.out" "$WELPOR -q --no-sync -o i.out $old i.pat")
  ir_p=$(peak_kib "cp $old copy.bin && rm -f @opy.bin" "$WELPOR -q --no-sync copy.bin i.pat")
  same "welpor -o, the --inline script, its last measured run ($tag)" i.out "$new"
  same "welpor in place, the --inline script, its last measured run ($tag)" "$inplace" "$new"
  local where="in place"
  [ "$inplace" = copy.bin ] || where="into the @ copy"
  heading "the --inline script, median of $MAKE_RUNS" seconds "/ in place" peak_RSS_MiB
  row "welpor -o i.out --no-sync old i.pat" "$in_o" "$(ratio "$in_o" "$in_p")" "$(mib "$ir_o")"
  row "welpor --no-sync copy.bin i.pat ($where)" "$in_p" "1.000" "$(mib "$ir_p")"

  target "$tag bundle gzipped / xdelta3 -e -9" "$(ratio "$gz" "$xd")" "<=" 1.0
  target "$tag making welpor-diff / xdelta3 -e -9" "$(ratio "$mk_w" "$mk_x")" "<=" 1.0
  target "$tag making peak RSS welpor-diff / xdelta3 -e -9" "$(ratio "$rss_w" "$rss_x")" "<=" 2.0
  target "$tag applying welpor -o --no-sync / xdelta3 -d" "$(ratio "$ap_w" "$ap_x")" "<=" 2.0
  target "$tag applying peak RSS of welpor in MiB" "$(mib "$ar_w")" "<=" 64
  target "$tag durable applying welpor -o / xdelta3 -d && sync" "$(ratio "$du_w" "$du_x")" "<=" 2.0
  target "$tag --inline script -o / in place" "$(ratio "$in_o" "$in_p")" "<=" 1.5
}

w7() {
  log "W7: fetching"
  mkdir -p "$WORK/w7" && cd "$WORK/w7"
  fetch_npm @esbuild/linux-x64 0.19.11 package/bin/esbuild old.bin
  fetch_npm @esbuild/linux-x64 0.19.12 package/bin/esbuild new.bin
  real_pair W7 "npm's @esbuild/linux-x64 0.19.11 -> 0.19.12, package/bin/esbuild"
  cd "$WORK" && rm -rf w7
}

w8() {
  log "W8: fetching"
  mkdir -p "$WORK/w8" && cd "$WORK/w8"
  fetch_deb openssl 3.0.20-1~deb12u2 usr/bin/openssl old.bin
  fetch_deb openssl 3.0.22-1~deb12u2 usr/bin/openssl new.bin
  real_pair W8 "Debian's openssl 3.0.20-1~deb12u2 -> 3.0.22-1~deb12u2, usr/bin/openssl"
  cd "$WORK" && rm -rf w8
}

w9() {
  log "W9: fetching"
  mkdir -p "$WORK/w9" && cd "$WORK/w9"
  fetch_npm @rollup/rollup-linux-x64-gnu 4.9.5 package/rollup.linux-x64-gnu.node old.bin
  fetch_npm @rollup/rollup-linux-x64-gnu 4.9.6 package/rollup.linux-x64-gnu.node new.bin
  real_pair W9 "npm's @rollup/rollup-linux-x64-gnu 4.9.5 -> 4.9.6, package/rollup.linux-x64-gnu.node"
  cd "$WORK" && rm -rf w9
}

{
  echo "welpor-diff benchmark, $(date -u +%Y-%m-%dT%H:%MZ), mode: $([ "$QUICK" = 1 ] && echo quick || echo full)"
  echo "machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)," \
    "${TMPDIR:-/tmp} on $(df -PT "$WORK" | awk 'NR == 2 { print $2 }'), load average at the start $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "versions: $(xdelta3 -V 2>&1 | head -n 1 | cut -d, -f1 || true); bsdiff $(dpkg-query -W -f '${Version}' bsdiff 2> /dev/null || echo '?')"
  echo "Medians of runs in turn, each round starting with another command; only the ratios within this run count."
  if wants W5; then w5; fi
  if wants W6; then w6; fi
  if wants W7; then w7; fi
  if wants W8; then w8; fi
  if wants W9; then w9; fi
  log "done"
  echo
  echo "Summary ($(grep -c ': met' "$TARGETS" || true) of $(wc -l < "$TARGETS") targets met; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)):"
  sed 's/^/  /' "$TARGETS"
} | tee "$BUILD/last-run.txt"
