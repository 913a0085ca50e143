#!/usr/bin/env bash
# A chain of folders far deeper than PATH_MAX (default 100,000 levels, a file at its bottom): the
# worker's mask job over it and its permanent removal, against rm -rf of the same chain. Each on a
# fresh chain, made by descriptors (the tests' helper), in the bench folder's file system.
#
#   bench/deeptree.sh [LEVELS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
LEVELS=${1:-100000}
cmake --build "$BUILD" --target delete benchtime sweepfold_testhelper >/dev/null

# shellcheck source=bench/worker.sh
source bench/worker.sh
HELPER=$BUILD/testbin/sweepfold_testhelper

chain() {
    rm -rf "$WORK/tree" 2>/dev/null || true
    mkdir -p "$WORK/tree"
    local start end
    start=$(date +%s.%N)
    "$HELPER" deep "$WORK/tree" "$LEVELS" bottom.log
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}'
}

made=$(chain)
mask=$(worker_run permanent "$WORK/tree|*.log" | field seconds)
removed=$(worker_run permanent "$WORK/tree|" | field seconds)
[ ! -e "$WORK/tree" ] || { echo "the worker left the chain behind"; exit 1; }
chain >/dev/null
rm_seconds=$(cmd_run /bin/rm -rf "$WORK/tree" | field seconds)
printf '%d levels: made in %s s; mask job %s s; removed by the worker %s s, by rm -rf %s s\n' \
    "$LEVELS" "$made" "$mask" "$removed" "$rm_seconds"
