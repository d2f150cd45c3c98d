# The inputs of workloads W2 and W3, sourced by run.sh and callgrind.sh so that
# both measure the same bytes. Each function writes into the current folder;
# GEN is the compiled gen.c.

# w2_inputs GEN SIZE COUNT: target.bin, list.txt (decimal offsets and values),
# the script w2.pat and the reference result expected.bin
w2_inputs() {
  local gen=$1 size=$2 count=$3
  "$gen" bytes "$size" 3 >target.bin
  "$gen" w2-list "$size" "$count" 4 >list.txt
  awk '{ printf "0x%x 0x%02x\n", $1, $2 }' list.txt >w2.pat
  cp target.bin expected.bin && "$gen" apply expected.bin <list.txt
}

# w3_inputs GEN TARGET_SIZE REPS LINES: target.bin, the script w3.pat (a
# LINES-line macro run by %iterate REPS) and the reference result expected.bin
w3_inputs() {
  local gen=$1 size=$2 reps=$3 lines=$4 k
  "$gen" bytes "$size" 5 >target.bin
  {
    echo '"iterate'
    for ((k = 0; k < lines - 1; k++)); do printf '+%d 0x%02x\n' "$k" $((0x41 + k)); done
    echo '.'
    echo '"'
    echo "%iterate $reps"
  } >w3.pat
  cp target.bin expected.bin && "$gen" w3-list "$reps" "$lines" | "$gen" apply expected.bin
}
