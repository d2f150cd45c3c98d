#!/usr/bin/env bash
# The real release pairs alone: the workloads W7, W8 and W9 of bench/diff.sh,
# which builds welpor and welpor-diff itself. Takes diff.sh's --quick and
# --keep; bench/README.md tells what they measure.
#
#   bench/real_pairs.sh [--quick] [--keep]
exec "$(dirname "${BASH_SOURCE[0]}")/diff.sh" --only W7,W8,W9 "$@"
