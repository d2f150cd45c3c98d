#!/usr/bin/env bash
# Builds the tool of the commit before the language's new forms in a scratch
# worktree and runs the cases of this folder with it.
#
#   tests/e2e/before/run_before.sh E2E_RUNNER
set -euo pipefail
readonly BEFORE=e2e0a23
runner=$(realpath "${1:?usage: run_before.sh E2E_RUNNER}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/welpor-before.XXXXXX")
cleanup() {
  git -C "$repo" worktree remove --force "$scratch/tree" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
if ! git -C "$repo" cat-file -e "$BEFORE^{commit}" 2>/dev/null; then
  echo "run_before.sh: commit $BEFORE is not in this clone (a shallow one?): the cases of $here were NOT run" >&2
  exit 0
fi
git -C "$repo" worktree add --detach "$scratch/tree" "$BEFORE" >/dev/null
cmake -S "$scratch/tree" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/build" --target welpor -j "$(nproc)" >/dev/null
"$runner" --welpor="$scratch/build/welpor" --cases="$here"
