#!/usr/bin/env bash
# Checks that every include between folders of src/ points down the layers:
#   platform <- core <- (section, macro) <- patch <- script <- driver <- diff
# (diff, the script maker, is a program of its own; only its tests run the
# patcher, through the driver).
# A folder may include itself and any folder of a lower layer; folders of one
# layer may not include each other. The unit tests beside the code may also
# include the test doubles of tests/support. Prints each include that breaks
# this and exits 1; with --list, prints every folder-to-folder include and its
# count.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"
list=0
[ "${2:-}" = "--list" ] && list=1

layer_of() {
  case "$1" in
    platform) echo 0 ;;
    core) echo 1 ;;
    section | macro) echo 2 ;;
    patch) echo 3 ;;
    script) echo 4 ;;
    driver) echo 5 ;;
    diff) echo 6 ;;
    *) echo -1 ;;
  esac
}

status=0
edges=$(cd "$src" && grep -rEo '^#include "[a-z_]+/' --include='*.h' --include='*.cc' . |
  grep -vE '(_test\.cc|_fixture\.h):#include "support/$' |
  sed -E 's#^\./([a-z_]+)/[^:]*:\#include "([a-z_]+)/$#\1 \2#' | sort | uniq -c)
while read -r count from to; do
  [ "$list" = 1 ] && echo "$from -> $to ($count)"
  [ "$from" = "$to" ] && continue
  from_layer=$(layer_of "$from")
  to_layer=$(layer_of "$to")
  if [ "$from_layer" -lt 0 ] || [ "$to_layer" -lt 0 ]; then
    echo "unknown folder in an include: src/$from -> src/$to"
    status=1
  elif [ "$to_layer" -ge "$from_layer" ]; then
    echo "include runs up or across a layer: src/$from -> src/$to ($count)"
    (cd "$src" && grep -rn "^#include \"$to/" "$from" | sed 's/^/  /')
    status=1
  fi
done <<<"$edges"
[ "$status" = 0 ] && echo "every include points down the layers"
exit "$status"
