#!/usr/bin/env bash
# Checks that every include between folders of src/ points down the layers:
#   platform <- core <- (macro, rehearsal) <- run <- section <- patch <- script
#   <- driver <- diff
# (diff, the script maker, is a program of its own; only its tests run the
# patcher, through the driver).
# A folder may include itself and any folder of a lower layer; folders of one
# layer may not include each other. The unit tests beside the code may also
# include the test doubles of tests/support. Then checks that no concept
# includes itself round a loop: a header and the source file of its name are
# one concept, and a concept that includes another, which includes it back
# (by any number of steps), is a cycle. Prints each include that breaks this,
# and each cycle, and exits 1; with --list, prints every folder-to-folder
# include and its count.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"
list=0
[ "${2:-}" = "--list" ] && list=1

layer_of() {
  case "$1" in
    platform) echo 0 ;;
    core) echo 1 ;;
    macro | rehearsal) echo 2 ;;
    run) echo 3 ;;
    section) echo 4 ;;
    patch) echo 5 ;;
    script) echo 6 ;;
    driver) echo 7 ;;
    diff) echo 8 ;;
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

# The concepts' includes, "a/b c/d" a line (a test includes what it tests,
# which is no loop). tsort names the concepts of a loop when it finds one.
concept_edges=$(cd "$src" && grep -rE '^#include "[a-z_]+/[a-z_]+\.h"' --include='*.h' --include='*.cc' . |
  grep -vE '^[^:]*_test\.cc:' |
  sed -E 's#^\./([a-z_]+/[a-z_]+)(\.h|\.cc):\#include "([a-z_]+/[a-z_]+)\.h"$#\1 \3#' |
  awk '$1 != $2' | sort -u)
if loops=$(tsort <<<"$concept_edges" 2>&1 >/dev/null) && [ -z "$loops" ]; then
  echo "no concept includes itself round a loop"
else
  echo "includes run round a loop:"
  sed 's/^/  /' <<<"$loops"
  status=1
fi
exit "$status"
