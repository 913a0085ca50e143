#!/usr/bin/env bash
# Jobs of one target per file, as a duplicate finder or a `find` export makes them, against
# `xargs rm -f` on the same list: existing files deleted permanently, and paths that do not exist sent
# to the Trash. Prints each time, the ratio, the worker's peak memory and the longest the worker's
# window took to answer a message during the job.
#
#   bench/singlefiles.sh [FILES] [MISSING]     defaults 20000 and 3000000; BENCH_DIR picks the place
#                                              (default /var/tmp: on disk); FILE_BYTES=0 makes the
#                                              files empty (default one byte)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
FILES=${1:-20000}
FILE_BYTES=${FILE_BYTES:-1}
MISSING=${2:-3000000}
cmake --build "$BUILD" --target delete benchtime >/dev/null
BENCH_DIR=${BENCH_DIR:-/var/tmp}
# shellcheck source=bench/worker.sh
source bench/worker.sh

# lists COUNT PREFIX EXISTING: $WORK/list (one path a line) and $WORK/job (the same as targets).
lists() {
    python3 - "$WORK" "$1" "$2" "$3" "$FILE_BYTES" <<'PY'
import os, sys
work, count, prefix, existing = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1"
content = b"x" * int(sys.argv[5])
with open(f"{work}/list", "wb") as plain, open(f"{work}/job", "wb") as job:
    job.write(b"\xef\xbb\xbf")
    for i in range(count):
        folder = f"{work}/{prefix}/d{i // 1000:05}"
        if existing and i % 1000 == 0:
            os.makedirs(folder)
        path = f"{folder}/file-{i:07}.txt"
        if existing:
            with open(path, "wb") as f:
                f.write(content)
        plain.write(path.encode() + b"\n")
        job.write(path.encode() + b"|\r\n")
PY
}

report() { # NAME WORKER_OUTPUT PEER_SECONDS
    local w m a
    w=$(echo "$2" | field seconds); m=$(echo "$2" | field maxrss_kb); a=$(echo "$2" | field answer_ms)
    printf '%-44s %9s %9s %7s %8d %9s\n' "$1" "$w" "$3" "$(awk -v a="$w" -v b="$3" 'BEGIN {printf "%.2f", a / b}')" \
        $((m / 1024)) "$a"
}

printf '%-44s %9s %9s %7s %8s %9s\n' "case (seconds)" worker "xargs rm" ratio "peak MB" "answer ms"
rm -rf "$WORK/files"; lists "$FILES" files 1; sync
out=$(worker_job permanent "$WORK/job")
rm -rf "$WORK/files"; lists "$FILES" files 1; sync
peer=$(cmd_run /usr/bin/xargs -a "$WORK/list" rm -f | field seconds)
report "$FILES files of $FILE_BYTES bytes, permanent" "$out" "$peer"

lists "$MISSING" missing 0
out=$(worker_job '' "$WORK/job")
peer=$(cmd_run /usr/bin/xargs -a "$WORK/list" rm -f | field seconds)
report "$MISSING missing paths, Trash" "$out" "$peer"
