#!/usr/bin/env bash
# Checks that no result code is written as a bare number outside the table
# of codes (src/core/result_code.h). A ResultCode is made only from a named
# ExitCode, so a `return 3;` does not compile; what is left to check are the
# ways around the type: casting a number to an ExitCode, building a code from
# an exit status, and arithmetic on one. Prints each suspect line and exits 1.
set -euo pipefail
src="${1:-$(dirname "$0")/../../src}"
cd "$src"
pattern='static_cast<ExitCode>|ExitCode *[({] *-?[0-9]|exitStatus\(\) *([|&+-]|[=!<>]=?) *[0-9]|[0-9] *([|&+-]|[=!<>]=?) *[a-zA-Z_.]*exitStatus\(\)|kSuccess *[|+]'
found=$(grep -rnE "$pattern" --include='*.h' --include='*.cc' . |
  grep -vE '_test\.cc:|^\./core/result_code\.h:' || true)
if [ -n "$found" ]; then
  echo "result codes made from numbers (name them in src/core/result_code.h):"
  echo "$found"
  exit 1
fi
echo "every result code is named"
