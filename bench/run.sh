#!/usr/bin/env bash
# Whole-process benchmarks of the worker against the command-line tools that do the same job, side
# by side on identical fresh trees, plus the worker's peak memory on a million files.
#
#   bench/run.sh            full sizes (about ten minutes)
#   bench/run.sh --quick    a tenth of the sizes, one run each, to check the script itself
#   bench/run.sh --once     full sizes, one run each instead of the median of three
#
# The cost of the kernel's confinement (Landlock), the same worker with and without it:
#   BENCH_WORKER=build/testbin/hooked/delete bash bench/run.sh
#   BENCH_WORKER=build/testbin/hooked/delete SWEEPFOLD_UNCONFINED=1 bash bench/run.sh
#
# Needs a build (tools/sweepfold.sh test or start makes one) and gio (Debian: libglib2.0-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
SCALE=1
RUNS=3
if [ "${1:-}" = "--quick" ]; then SCALE=10; RUNS=1; fi
if [ "${1:-}" = "--once" ]; then RUNS=1; fi
command -v gio >/dev/null || { echo "gio is missing (apt-get install libglib2.0-bin)"; exit 2; }
cmake --build "$BUILD" --target delete benchtime >/dev/null

# shellcheck source=bench/worker.sh
source bench/worker.sh

# compare NAME FOLDERS PER PATTERN WORDS MASK PEER...: the worker and a peer, each on a fresh tree.
compare() {
    local name=$1 folders=$2 per=$3 pattern=$4 words=$5 mask=$6; shift 6
    local w=() p=()
    for _ in $(seq "$RUNS"); do
        rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" "$folders" "$per" "$pattern"; sync
        w+=("$(worker_run "$words" "$WORK/tree|$mask" | field seconds)")
        rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" "$folders" "$per" "$pattern"; sync
        p+=("$(cmd_run /bin/bash -c "$*" | field seconds)")
    done
    local wm pm
    wm=$(printf '%s\n' "${w[@]}" | median)
    pm=$(printf '%s\n' "${p[@]}" | median)
    printf '%-44s %9s %9s %7s\n' "$name" "$wm" "$pm" "$(awk -v a="$wm" -v b="$pm" 'BEGIN {printf "%.2f", a / b}')"
}

F=$((100 / SCALE))
printf '%-44s %9s %9s %7s\n' "case (median of $RUNS runs, seconds)" worker peer ratio
compare "mask *.log, permanent, $((F * 1000)) files vs find -delete" "$F" 1000 'f{f}.log' permanent '*.log' \
    "find '$WORK/tree' -name '*.log' -delete"
compare "whole tree, permanent, $((F * 1000)) files vs rm -rf" "$F" 1000 'f{f}.bin' permanent '' \
    "rm -rf '$WORK/tree'"
# The parallel rm people write by hand: one rm -rf per top folder, as many at once as there are cores.
compare "whole tree, permanent, $((F * 1000)) files vs parallel rm" "$F" 1000 'f{f}.bin' permanent '' \
    "find '$WORK/tree' -mindepth 1 -maxdepth 1 -print0 | xargs -0 -n 1 -P $(nproc) rm -rf && rmdir '$WORK/tree'"
T=$((20 / SCALE))
compare "mask *.log, Trash, $((T * 1000)) files vs gio trash" "$T" 1000 'f{f}.log' '' '*.log' \
    "find '$WORK/tree' -name '*.log' -print0 | xargs -0 gio trash"

# Trash cost of one shared name against distinct names (the worker alone).
N=$((10000 / SCALE))
same=() distinct=()
for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" "$N" 1 'debug.log'
    same+=("$(worker_run '' "$WORK/tree|*.log" | field seconds)")
    rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" "$N" 1 'debug{d}.log'
    distinct+=("$(worker_run '' "$WORK/tree|*.log" | field seconds)")
done
sm=$(printf '%s\n' "${same[@]}" | median)
dm=$(printf '%s\n' "${distinct[@]}" | median)
printf '%-44s %9s %9s %7s\n' "Trash, $N x debug.log vs $N distinct names" "$sm" "$dm" \
    "$(awk -v a="$sm" -v b="$dm" 'BEGIN {printf "%.2f", a / b}')"

# Many small folders, one target each (a cleaner's list of build folders): what a target costs beyond
# its files, against xargs rm -rf on the same folders.
S=$((500 / SCALE))
small_w=() small_p=()
small_tree() {
    rm -rf "$WORK/tree"; make_tree "$WORK/tree" "$S" 40 'f{f}.o'
    printf '\xef\xbb\xbf' > "$WORK/job"; : > "$WORK/list"
    for d in "$WORK"/tree/d*; do printf '%s|\r\n' "$d" >> "$WORK/job"; echo "$d" >> "$WORK/list"; done
    sync
}
for _ in $(seq "$RUNS"); do
    small_tree; small_w+=("$(worker_job permanent "$WORK/job" | field seconds)")
    small_tree; small_p+=("$(cmd_run /usr/bin/xargs -a "$WORK/list" rm -rf | field seconds)")
done
sw=$(printf '%s\n' "${small_w[@]}" | median)
sp=$(printf '%s\n' "${small_p[@]}" | median)
printf '%-44s %9s %9s %7s\n' "$S folders of 40 files, one target each" "$sw" "$sp" \
    "$(awk -v a="$sw" -v b="$sp" 'BEGIN {printf "%.2f", a / b}')"

# Peak memory on one target of a million files.
M=$((1000 / SCALE))
rm -rf "$WORK/tree"; make_tree "$WORK/tree" "$M" 1000 'f{f}.log'
out=$(worker_run permanent "$WORK/tree|*.log")
echo "worker peak memory, one target of $((M * 1000)) files: $(($(echo "$out" | field maxrss_kb) / 1024)) MB" \
     "($(echo "$out" | field seconds) s)"
