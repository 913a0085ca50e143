#!/usr/bin/env bash
# What putting a Trash job's moves on disk costs: the calls that sync (syncfs, fdatasync, fsync) per
# 10,000 items moved, counted by strace, and the job's time on disk (BENCH_DIR, default /var/tmp).
#
#   bench/durability.sh [FILES]     default 10000
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
FILES=${1:-10000}
command -v strace >/dev/null || { echo "strace is missing (apt-get install strace)"; exit 2; }
cmake --build "$BUILD" --target delete benchtime >/dev/null
BENCH_DIR=${BENCH_DIR:-/var/tmp}
# shellcheck source=bench/worker.sh
source bench/worker.sh

rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" 100 $((FILES / 100)) 'f{f}.log'; sync
printf '[Settings]\nAction=1\n' > "$PROGRAM/settings.ini"
printf '\xef\xbb\xbf%s\r\n' "$WORK/tree|*.log" > "$PROGRAM/delete.txt"
strace -f -qq -c -e trace=syncfs,fdatasync,fsync -o "$WORK/calls" "$PROGRAM/delete" --no-window >/dev/null
awk -v n="$FILES" '$NF ~ /^(syncfs|fdatasync|fsync)$/ {printf "%-10s %6d calls, %.1f per 10,000 items\n", $NF, $4, $4 * 10000 / n}' "$WORK/calls"
rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash" "$PROGRAM/trash-jobs"; make_tree "$WORK/tree" 100 $((FILES / 100)) 'f{f}.log'; sync
echo "Trash job of $FILES files on $(df -T "$BASE" | awk 'NR==2 {print $2}'): $(worker_run '' "$WORK/tree|*.log" | field seconds) s"
