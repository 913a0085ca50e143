# Sourced by the worker benchmarks: a scratch folder with a copy of the worker and a home of its own,
# and the helpers that build trees and time jobs. Expects BUILD (the build folder).

# On a tmpfs (/dev/shm) the tools are measured rather than the disk, whose journal and write-back
# make runs on a real disk differ by a third from one run to the next. BENCH_DIR picks another place.
BASE=${BENCH_DIR:-/dev/shm}
[ -d "$BASE" ] && [ -w "$BASE" ] || BASE=/var/tmp
WORK=$(mktemp -d "$BASE/sweepfold-bench.XXXXXX")
echo "fixture trees in $BASE ($(df -T "$BASE" | awk 'NR==2 {print $2}'))"
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/data XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
PROGRAM=$WORK/program
# BENCH_WORKER: another worker to time, such as the test copy (testbin/hooked/delete), which runs a job
# unconfined when SWEEPFOLD_UNCONFINED=1: the kernel's confinement measured against none.
mkdir -p "$PROGRAM" && cp "${BENCH_WORKER:-$BUILD/bin/delete}" "$PROGRAM/delete"
TIMER=$BUILD/benchbin/benchtime

# make_tree DIR FOLDERS FILES_PER_FOLDER PATTERN: PATTERN is a Python format with {d} and {f}.
make_tree() {
    python3 - "$@" <<'PY'
import os, sys
root, folders, per, pattern = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
for d in range(folders):
    sub = os.path.join(root, f"d{d:05}")
    os.makedirs(sub)
    for f in range(per):
        with open(os.path.join(sub, pattern.format(d=d, f=f)), "wb") as h:
            h.write(b"x")
PY
}

# worker_run WORDS TARGET_LINE: prints seconds and peak kB of one worker job.
worker_run() {
    printf '[Settings]\nAction=1\n' > "$PROGRAM/settings.ini"
    printf '\xef\xbb\xbf%s\r\n' "$2" > "$PROGRAM/delete.txt"
    # shellcheck disable=SC2086
    "$TIMER" worker "$PROGRAM" $1 2>/dev/null
}
# worker_job WORDS JOB_FILE: the same for a job file made beforehand (its bytes as delete.txt).
worker_job() {
    printf '[Settings]\nAction=1\n' > "$PROGRAM/settings.ini"
    cp "$2" "$PROGRAM/delete.txt"
    # shellcheck disable=SC2086
    "$TIMER" worker "$PROGRAM" $1 2>/dev/null
}
cmd_run() { "$TIMER" cmd "$@"; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
