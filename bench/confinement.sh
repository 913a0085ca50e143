#!/usr/bin/env bash
# What the kernel's confinement (Landlock) costs a job: the same worker (the test copy, which runs
# unconfined when SWEEPFOLD_UNCONFINED=1) confined and unconfined, runs alternating so that a drift of
# the machine weighs on both alike, median of each.
#
#   bench/confinement.sh [RUNS]      default 7 runs of each
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
RUNS=${1:-7}
cmake --build "$BUILD" --target delete_hooked benchtime >/dev/null
BENCH_WORKER=$BUILD/testbin/hooked/delete
# shellcheck source=bench/worker.sh
source bench/worker.sh

# ab NAME FOLDERS PER PATTERN WORDS MASK
ab() {
    local name=$1 folders=$2 per=$3 pattern=$4 words=$5 mask=$6 on=() off=()
    for _ in $(seq "$RUNS"); do
        for confined in 1 0; do
            rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" "$folders" "$per" "$pattern"; sync
            if [ "$confined" = 1 ]; then
                on+=("$(worker_run "$words" "$WORK/tree|$mask" | field seconds)")
            else
                off+=("$(SWEEPFOLD_UNCONFINED=1 worker_run "$words" "$WORK/tree|$mask" | field seconds)")
            fi
        done
    done
    local a b
    a=$(printf '%s\n' "${on[@]}" | median)
    b=$(printf '%s\n' "${off[@]}" | median)
    printf '%-44s %9s %10s %7s\n' "$name" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')"
}

printf '%-44s %9s %10s %7s\n' "case (median of $RUNS runs, seconds)" confined unconfined ratio
ab "whole tree, permanent, 100000 files" 100 1000 'f{f}.bin' permanent ''
ab "mask *.log, permanent, 100000 files" 100 1000 'f{f}.log' permanent '*.log'
ab "mask *.log, Trash, 20000 files" 20 1000 'f{f}.log' '' '*.log'
ab "whole tree, Trash, 100000 files" 100 1000 'f{f}.bin' '' ''
