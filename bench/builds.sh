#!/usr/bin/env bash
# Two builds of the worker on the same job, run after run on fresh identical trees, so that a drift of
# the machine weighs on both alike: what a change did.
#
#   bench/builds.sh BEFORE AFTER [FOLDERS] [FILES] [MASK] [WORDS] [RUNS]
#       BEFORE, AFTER   two worker binaries (copies of build/bin/delete)
#       FOLDERS x FILES one-byte files in one target folder (default 100 x 1000)
#       MASK            the target's mask (default none: the whole folder)
#       WORDS           the worker's words (default permanent; '' for the Trash)
#       RUNS            runs of each (default 7)
# BENCH_DIR picks the place (default /dev/shm). TREE=FOLDER removes a copy of FOLDER instead (such as
# the npm tree bench/realtree.sh keeps); COLD=1 drops the caches before each run (as root). EACH=1
# makes each file a target of its own, folder after folder, as bench/singlefiles.sh does (MASK unused).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,13p' "$0"; exit 2; }
BEFORE=$(realpath "$1") AFTER=$(realpath "$2")
FOLDERS=${3:-100} FILES=${4:-1000} MASK=${5:-} WORDS=${6-permanent} RUNS=${7:-7}
BUILD=${BUILD_DIR:-build}
cmake --build "$BUILD" --target benchtime >/dev/null
# shellcheck source=bench/worker.sh
source bench/worker.sh

before=() after=()
for _ in $(seq "$RUNS"); do
    for which in before after; do
        if [ "$which" = before ]; then cp "$BEFORE" "$PROGRAM/delete"; else cp "$AFTER" "$PROGRAM/delete"; fi
        rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"
        if [ -n "${TREE:-}" ]; then cp -a "$TREE" "$WORK/tree"; else make_tree "$WORK/tree" "$FOLDERS" "$FILES" 'f{f}.log'; fi
        sync
        if [ "${COLD:-0}" = 1 ]; then echo 3 > /proc/sys/vm/drop_caches; fi
        if [ "${EACH:-0}" = 1 ]; then
            { printf '\xef\xbb\xbf'; find "$WORK/tree" -type f | sort | sed 's/$/|\r/'; } > "$WORK/job"
            seconds=$(worker_job "$WORDS" "$WORK/job" | field seconds)
        else
            seconds=$(worker_run "$WORDS" "$WORK/tree|$MASK" | field seconds)
        fi
        if [ "$which" = before ]; then before+=("$seconds"); else after+=("$seconds"); fi
    done
done
b=$(printf '%s\n' "${before[@]}" | median)
a=$(printf '%s\n' "${after[@]}" | median)
echo "before: ${before[*]}"
echo "after:  ${after[*]}"
printf 'median of %s: before %s s, after %s s, after/before %s\n' "$RUNS" "$b" "$a" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}')"
