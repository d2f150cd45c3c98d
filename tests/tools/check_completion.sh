#!/usr/bin/env bash
# Checks the bash completion: options before the file to patch, the name
# after -o, and file names (with "-") for the two operands.
set -euo pipefail
source "${1:-$(dirname "$0")/../../contrib/welpor.bash-completion}"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _welpor
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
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
expect "--verbose --version " welpor --ve
expect "-- --any-path --help --invert --make-folders --max-lines --no-sync --output --quiet --recover --summary --trial --verbose --version -a -o -q -t -ta -v -va " welpor -
expect "s.pat t.bin " welpor -o ""
expect "- s.pat t.bin " welpor -v ""
expect "- s.pat t.bin " welpor t.bin ""
expect "" welpor t.bin s.pat ""
echo "the completion offers what the command line takes"
