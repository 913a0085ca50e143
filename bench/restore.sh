#!/usr/bin/env bash
# Restoring a whole Trash job against trashing it: one target with mask *.log over N files (default
# 100,000 in 100 folders) goes to the Trash through the worker, then `delete restore` gives every file
# back from the job's journal. Each run starts from a fresh tree; prints the median of RUNS runs.
#
#   bench/restore.sh [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
FILES=${1:-100000}
RUNS=${2:-3}
cmake --build "$BUILD" --target delete benchtime >/dev/null

BASE=${BENCH_DIR:-/dev/shm}
[ -d "$BASE" ] && [ -w "$BASE" ] || BASE=/var/tmp
WORK=$(mktemp -d "$BASE/sweepfold-bench.XXXXXX")
echo "fixture trees in $BASE ($(df -T "$BASE" | awk 'NR==2 {print $2}'))"
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/data XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
PROGRAM=$WORK/program
mkdir -p "$PROGRAM" && cp "$BUILD/bin/delete" "$PROGRAM/"
TIMER=$BUILD/benchbin/benchtime
FOLDERS=100
PER=$((FILES / FOLDERS))

worker_run() {
    printf '[Settings]\nAction=1\n' > "$PROGRAM/settings.ini"
    printf '\xef\xbb\xbf%s\r\n' "$2" > "$PROGRAM/delete.txt"
    # shellcheck disable=SC2086
    "$TIMER" worker "$PROGRAM" $1 2>/dev/null
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

trash=() restore=() trashmem=() restoremem=()
for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"
    python3 - "$WORK/tree" "$FOLDERS" "$PER" <<'PY'
import os, sys
root, folders, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(folders):
    sub = os.path.join(root, f"d{d:03}")
    os.makedirs(sub)
    for f in range(per):
        with open(os.path.join(sub, f"f{f}.log"), "wb") as h:
            h.write(b"x")
PY
    sync
    out=$(worker_run '' "$WORK/tree|*.log")
    trash+=("$(echo "$out" | field seconds)"); trashmem+=("$(echo "$out" | field maxrss_kb)")
    left=$(find "$WORK/tree" -type f | wc -l)
    [ "$left" -eq 0 ] || { echo "the Trash job left $left files"; exit 1; }
    out=$(worker_run restore '')
    restore+=("$(echo "$out" | field seconds)"); restoremem+=("$(echo "$out" | field maxrss_kb)")
    back=$(find "$WORK/tree" -type f | wc -l)
    [ "$back" -eq "$FILES" ] || { echo "restored $back of $FILES files"; exit 1; }
done
tm=$(printf '%s\n' "${trash[@]}" | median)
rm=$(printf '%s\n' "${restore[@]}" | median)
printf 'trash %d files: %s s (peak %d MB)\n' "$FILES" "$tm" $(( $(printf '%s\n' "${trashmem[@]}" | median) / 1024 ))
printf 'restore them:    %s s (peak %d MB)\n' "$rm" $(( $(printf '%s\n' "${restoremem[@]}" | median) / 1024 ))
printf 'restore / trash: %s\n' "$(awk -v a="$rm" -v b="$tm" 'BEGIN {printf "%.2f", a / b}')"
