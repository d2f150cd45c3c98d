#!/usr/bin/env bash
# Checks the bash completion of welpor and welpor-diff: option names where
# options stand, file names for an option's file argument and the operands,
# nothing for a count, and an option's argument never taken for an operand.
# The argument names welpor's completion; welpor-diff's lies beside it.
set -euo pipefail
welpor_completion=$(realpath "${1:-$(dirname "$0")/../../contrib/welpor.bash-completion}")
source "$welpor_completion"
source "$(dirname "$welpor_completion")/welpor-diff.bash-completion"
# Completes the last word of a command line with the function that
# `complete` registered for its program.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "_${1//-/_}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}
expect() {
  local got
  got=$(complete_words "${@:2}")
  if [ "$got" != "$1" ]; then
    echo "completing '${*:2}': expected '$1', got '$got'"
    exit 1
  fi
}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
touch t.bin s.pat
mkdir v1
files="s.pat t.bin v1 "
# Each list of options is the one --help prints.
expect "--verbose --version " welpor --ve
expect "-- --any-path --help --invert --make-folders --max-lines --no-sync --output --quiet --recover --summary --trial --verbose --version -a -o -q -t -ta -v -va " welpor -
expect "$files" welpor -o ""
expect "- $files" welpor -v ""
expect "- $files" welpor t.bin ""
expect "" welpor t.bin s.pat ""
expect "s.pat " welpor --max-lines 5 t.bin s
expect "" welpor --max-lines ""
expect "" welpor --recover t.bin ""
expect "" welpor -- -a s.pat ""
expect "--context --help --inline --merge-gap --output --recursive --reverse --undo --version -C -R -g -h -o -r " welpor-diff -
expect "--inline " welpor-diff t.bin s.pat --i
expect "$files" welpor-diff --undo ""
expect "$files" welpor-diff --undo =
expect "" welpor-diff -C ""
expect "$files" welpor-diff ""
expect "$files" welpor-diff -g 4 t.bin ""
expect "$files" welpor-diff --context = 4 t.bin ""
expect "" welpor-diff t.bin s.pat ""
expect "v1 " welpor-diff -r ""
echo "the completion offers what the command line takes"
