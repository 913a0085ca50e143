#!/usr/bin/env bash
# A job run without a window (`purgedesk --no-window`, as cron or a timer runs it) against the same
# job in the worker's window, on fresh identical trees of a million files: time and peak memory. The
# window should be neither what makes a job fast nor what makes it slow.
#
#   bench/unattended.sh [FOLDERS] [FILES_PER_FOLDER] [RUNS]    defaults 1000 1000 3; BENCH_DIR picks
#                                                              the place (default /dev/shm)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
FOLDERS=${1:-1000}
PER=${2:-1000}
RUNS=${3:-3}
cmake --build "$BUILD" --target delete purgedesk benchtime >/dev/null
# shellcheck source=bench/worker.sh
source bench/worker.sh
cp "$BUILD/bin/purgedesk" "$PROGRAM/"
printf '[SETTINGS]\r\n[TARGET]\r\n"%s","*.log"\r\n' "$WORK/tree" > "$WORK/job.swpf"

printf '%-8s %9s %9s %12s %12s\n' run window unattended "window MB" "unattended MB"
for i in $(seq "$RUNS"); do
    rm -rf "$WORK/tree"; make_tree "$WORK/tree" "$FOLDERS" "$PER" 'f{f}.log'; sync
    w=$(worker_run permanent "$WORK/tree|*.log")
    rm -rf "$WORK/tree"; make_tree "$WORK/tree" "$FOLDERS" "$PER" 'f{f}.log'; sync
    u=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "$TIMER" cmd "$PROGRAM/purgedesk" --no-window --permanent -- "$WORK/job.swpf" 2>/dev/null | tail -1)
    [ -z "$(ls -A "$WORK/tree"/d00000)" ] || { echo "the unattended run left files behind"; exit 1; }
    printf '%-8s %9s %9s %12d %12d\n' "$i" "$(echo "$w" | field seconds)" "$(echo "$u" | field seconds)" \
        $(($(echo "$w" | field maxrss_kb) / 1024)) $(($(echo "$u" | field maxrss_kb) / 1024))
done
