# Sourced by the pair tests: what welpor-diff's scripts of one pair must do.
# The caller sets `welpor` and `welpor_diff` (absolute paths) and calls
# check_pair for each pair; `failed` is 1 once any check has failed. A failed
# check is reported and the others still run, so that one run shows every
# failure of a pair.
#
# Each form (the bundle, --inline) makes a script and its undo. Each script
# must turn its original into its result byte for byte, in place and into a
# copy, and must refuse three files that are not its original, in place and
# into a copy: its result (patched already), the other version, and its
# original one byte shorter. A refusal leaves the file as it was and the
# folder without a new entry: no copy, no journal.

failed=0

fail() {
  echo "FAILED: $*"
  failed=1
}

# What a refusal must print, as an extended regular expression matched against
# whole lines: by form, then by what the file is (already, other, short). A
# bundle's digests tell the result from any other file; the inline form's
# size test refuses a file of another size, and its tests of the original
# bytes say which bytes differ in one of the same size.
declare -A refusal_line=(
  [bundle,already]="^-- 'target' is patched already: it is what the section's result test expects\.$"
  [bundle,other]="^    Not the file this script was made for: "
  [bundle,short]="^    Not the file this script was made for: '(old|new)' has [0-9]+ bytes\.$"
  [inline,already]="^    (Expected the bytes of (old|new) at 0x[0-9a-f]+: the file may be patched already, or be another version|Not the file this script was made for: '(old|new)' has [0-9]+ bytes)\.$"
  [inline,other]="^    (Expected the bytes of (old|new) at 0x[0-9a-f]+: the file may be patched already, or be another version|Not the file this script was made for: '(old|new)' has [0-9]+ bytes)\.$"
  [inline,short]="^    Not the file this script was made for: '(old|new)' has [0-9]+ bytes\.$"
)

# apply LABEL SCRIPT FROM TO: the script turns a copy of FROM into TO, in
# place and with -o, and leaves no other file behind.
apply() {
  local label=$1 script=$2 from=$3 to=$4 mode began before
  for mode in "in place" "into a copy"; do
    cp "$from" target
    : >log
    before=$(ls -A)
    began=$(now)
    if [ "$mode" = "in place" ]; then
      "$welpor" -q target "$script" >log || { fail "$label on $from, $mode: status $?"; cat log; continue; }
      cmp -s target "$to" || { fail "$label on $from, $mode: target is not $to"; continue; }
    else
      "$welpor" -q -o out target "$script" >log || { fail "$label on $from, $mode: status $?"; cat log; continue; }
      cmp -s out "$to" || { fail "$label on $from, $mode: out is not $to"; continue; }
      cmp -s target "$from" || { fail "$label on $from, $mode: the file to patch changed"; continue; }
      rm out
    fi
    echo "$label on $from, $mode: $(seconds_since "$began"); gives $to byte for byte"
    [ "$(ls -A)" = "$before" ] || fail "$label on $from, $mode: left behind: $(comm -13 <(echo "$before") <(ls -A) | xargs)"
  done
}

# refuse LABEL FORM SCRIPT FILE KIND: the script refuses a copy of FILE, in
# place and with -o, printing refusal_line[FORM,KIND] and changing nothing.
refuse() {
  local label=$1 form=$2 script=$3 file=$4 kind=$5 mode began before status line
  for mode in "in place" "into a copy"; do
    cp "$file" target
    : >log
    before=$(ls -A)
    began=$(now)
    status=0
    if [ "$mode" = "in place" ]; then
      "$welpor" -q target "$script" >log || status=$?
    else
      "$welpor" -q -o out target "$script" >log || status=$?
    fi
    line=$(grep -E -m1 "${refusal_line[$form,$kind]}" log || true)
    if [ "$status" -eq 0 ]; then
      fail "$label on $file, $mode: applied (status 0), not refused: it made $(stat -c %s "$([ -e out ] && echo out || echo target)") bytes"
    elif [ -z "$line" ]; then
      fail "$label on $file, $mode: refused (status $status) without a line like /${refusal_line[$form,$kind]}/; it printed:"
      cat log
    elif [ "$kind" != already ] && grep -q "is patched already" log; then
      fail "$label on $file, $mode: says a file that is not its result is patched already"
    else
      echo "$label on $file, $mode: $(seconds_since "$began"); refused (status $status): ${line#"${line%%[! ]*}"}"
    fi
    cmp -s target "$file" || fail "$label on $file, $mode: the file changed"
    [ -e out ] && fail "$label on $file, $mode: left the copy out behind"
    rm -f out
    [ "$(ls -A)" = "$before" ] || fail "$label on $file, $mode: left behind: $(comm -13 <(echo "$before") <(ls -A) | xargs)"
  done
}

# check_pair NAME FOLDER: the pair in FOLDER, which holds old, new and other
# (the other version), with each form.
check_pair() {
  local name=$1 form options began
  cd "$2"
  head -c -1 old >old-short
  head -c -1 new >new-short
  for form in bundle inline; do
    options=()
    [ "$form" = inline ] && options=(--inline)
    rm -rf "$form" && mkdir "$form"
    began=$(now)
    "$welpor_diff" "${options[@]}" -o "$form/p.pat" --undo "$form/u.pat" old new ||
      { fail "$name $form: welpor-diff ended with status $?"; continue; }
    echo "$name $form: welpor-diff $(seconds_since "$began"); $(cd "$form" && stat -c '%n %s bytes' -- * | paste -s -d, | sed 's/,/, /g')"
    apply "$name $form p.pat" "$form/p.pat" old new
    apply "$name $form u.pat" "$form/u.pat" new old
    refuse "$name $form p.pat" "$form" "$form/p.pat" new already
    refuse "$name $form p.pat" "$form" "$form/p.pat" other other
    refuse "$name $form p.pat" "$form" "$form/p.pat" old-short short
    refuse "$name $form u.pat" "$form" "$form/u.pat" old already
    refuse "$name $form u.pat" "$form" "$form/u.pat" other other
    refuse "$name $form u.pat" "$form" "$form/u.pat" new-short short
  done
  rm -f target log
  cd - >/dev/null
}
