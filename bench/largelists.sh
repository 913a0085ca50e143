#!/usr/bin/env bash
# Opening very long lists from the command line: a 3,000,000-line text list and a 1,000,000-line
# operation file, each timed from the start of purgedesk until the job reaches the worker (a stand-in
# that only notes the time), with purgedesk's peak memory, against `sort` reading the same file.
# The time includes the half second the main window waits before it reads a command-line file.
#
#   bench/largelists.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
cmake --build "$BUILD" --target purgedesk >/dev/null
WORK=$(mktemp -d /var/tmp/sweepfold-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/config XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$WORK/program" && chmod 700 "$XDG_RUNTIME_DIR"
cp "$BUILD/bin/purgedesk" "$WORK/program/"
printf '#!/bin/sh\ndate +%%s.%%N > "%s/started"\n' "$WORK" > "$WORK/program/delete"
chmod +x "$WORK/program/delete"
printf '[Settings]\nRemember=0\n' > "$WORK/program/settings.ini"
python3 - "$WORK" <<'PY'
import sys
work = sys.argv[1]
with open(f"{work}/list.txt", "wb") as f:
    for i in range(3_000_000):
        f.write(f"/home/user/projects/some-longer-folder-name/build-{i:07}/output/file.txt\r\n".encode())
with open(f"{work}/operation.swpf", "wb") as f:
    f.write(b"[SETTINGS]\r\n[TARGET]\r\n")
    for i in range(1_000_000):
        f.write(f"/home/user/projects/build-{i:07}/out\r\n".encode())
PY

printf '%-28s %9s %9s %9s %9s %9s\n' "file" "MB" "seconds" "peak MB" "sort s" "sort MB"
for file in list.txt operation.swpf; do
    rm -f "$WORK/started"
    start=$(date +%s.%N)
    "$WORK/program/purgedesk" "$WORK/$file" 2>/dev/null &
    pid=$!
    # At most two minutes: a window that never says it started (or ended early) is a failed run.
    for ((tries = 0; tries < 6000; tries++)); do
        [ -f "$WORK/started" ] || ! kill -0 "$pid" 2>/dev/null && break
        sleep 0.02
    done
    [ -f "$WORK/started" ] || { echo "$file: the window did not show its list within two minutes" >&2; kill "$pid" 2>/dev/null; exit 1; }
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    seconds=$(awk -v a="$start" -v b="$(cat "$WORK/started")" 'BEGIN {printf "%.2f", b - a}')
    read -r sortSeconds sortKb < <( { /usr/bin/time -f "%e %M" sort "$WORK/$file" > /dev/null; } 2>&1 )
    printf '%-28s %9d %9s %9d %9s %9d\n' "$file" $(( $(stat -c %s "$WORK/$file") / 1000000 )) "$seconds" \
        $((peak / 1024)) "$sortSeconds" $((sortKb / 1024))
done
