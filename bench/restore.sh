#!/usr/bin/env bash
# Restoring a whole Trash job against trashing it: one target with mask *.log over N files (default
# 100,000 in 100 folders) goes to the Trash through the worker, then `delete restore` gives every file
# back from the job's journal (without a window). Each run starts from a fresh tree; prints the median
# of RUNS runs. Then what a history of Trash jobs costs the start of the next one: that job's journal
# twenty times in the history, a Trash job of ten files, the restore of that job, and the job the main
# window's Restore Last Trash Job offers then.
#
#   bench/restore.sh [FILES] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
FILES=${1:-100000}
RUNS=${2:-3}
cmake --build "$BUILD" --target delete benchtime >/dev/null

# shellcheck source=bench/worker.sh
source bench/worker.sh
FOLDERS=100
PER=$((FILES / FOLDERS))

trash=() restore=() trashmem=() restoremem=()
for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"
    make_tree "$WORK/tree" "$FOLDERS" "$PER" 'f{f}.log'
    sync
    out=$(worker_run '' "$WORK/tree|*.log")
    trash+=("$(echo "$out" | field seconds)"); trashmem+=("$(echo "$out" | field maxrss_kb)")
    left=$(find "$WORK/tree" -type f | wc -l)
    [ "$left" -eq 0 ] || { echo "the Trash job left $left files"; exit 1; }
    # The restore without a window, as purgedesk --restore-last runs it.
    out=$(cmd_run "$PROGRAM/delete" restore --no-window)
    restore+=("$(echo "$out" | field seconds)"); restoremem+=("$(echo "$out" | field maxrss_kb)")
    back=$(find "$WORK/tree" -type f | wc -l)
    [ "$back" -eq "$FILES" ] || { echo "restored $back of $FILES files"; exit 1; }
done
tm=$(printf '%s\n' "${trash[@]}" | median)
rm=$(printf '%s\n' "${restore[@]}" | median)
printf 'trash %d files: %s s (peak %d MB)\n' "$FILES" "$tm" $(( $(printf '%s\n' "${trashmem[@]}" | median) / 1024 ))
printf 'restore them:    %s s (peak %d MB)\n' "$rm" $(( $(printf '%s\n' "${restoremem[@]}" | median) / 1024 ))
printf 'restore / trash: %s\n' "$(awk -v a="$rm" -v b="$tm" 'BEGIN {printf "%.2f", a / b}')"

rm -rf "$WORK/tree" "$XDG_DATA_HOME/Trash"; make_tree "$WORK/tree" "$FOLDERS" "$PER" 'f{f}.log'
worker_run '' "$WORK/tree|*.log" >/dev/null
journal=$(find "$PROGRAM/trash-jobs" -name '*.journal' | head -1)
# Journals are named by the nanosecond their job started: twenty from the minutes before.
now=$(date +%s)
for i in $(seq 20); do
    cp "$journal" "$PROGRAM/trash-jobs/$(printf '%020d' $(((now - 60 - i) * 1000000000)))-$i-00000000.journal"
done
small=()
for _ in $(seq "$RUNS"); do
    rm -rf "$WORK/tree"; make_tree "$WORK/tree" 1 10 'f{f}.log'
    small+=("$(worker_run '' "$WORK/tree|*.log" | field seconds)")
done
printf 'a Trash job of 10 files after 21 jobs of %d: %s s (journal %d kB each)\n' "$FILES" \
    "$(printf '%s\n' "${small[@]}" | median)" "$(du -k "$journal" | cut -f1)"
rm -rf "$WORK/tree"
printf 'its restore:     %s s\n' "$(cmd_run "$PROGRAM/delete" restore --no-window | field seconds)"
[ "$(find "$WORK/tree" -type f | wc -l)" -eq 10 ] || { echo "the restore did not give back the ten files"; exit 1; }
# The main window's Restore Last Trash Job: the job it offers, against the whole history counted.
cmake --build "$BUILD" --target benchmain >/dev/null
printf 'the job Restore Last Trash Job offers, and the whole history: %s\n' \
    "$(QT_QPA_PLATFORM=offscreen "$BUILD/benchbin/benchmain" trashjobs "$PROGRAM/trash-jobs")"
