#!/usr/bin/env bash
# Main-window scaling: adding targets, start-up with a long remembered list, Add Recursive Subfolders
# against find -type d, and LIST ALL against find -type f on the same trees. Medians of five runs,
# each in a fresh process.
#
#   bench/mainwindow.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
cmake --build "$BUILD" --target benchmain benchtime purgedesk delete >/dev/null
WORK=$(mktemp -d /var/tmp/sweepfold-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/config XDG_RUNTIME_DIR=$WORK/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
B=$BUILD/benchbin/benchmain
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
runs() { for _ in 1 2 3 4 5; do "$@" 2>/dev/null | field seconds; done | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

a10=$(runs "$B" add 10000)
a100=$(runs "$B" add 100000)
printf '%-52s %8s %8s %6s\n' "case (median of 5, seconds)" larger smaller ratio
printf '%-52s %8s %8s %6s\n' "add 100,000 distinct targets vs 10,000" "$a100" "$a10" "$(ratio "$a100" "$a10")"

mkdir -p "$WORK/empty" "$WORK/full"
for d in empty full; do printf '#!/bin/sh\n' > "$WORK/$d/delete"; chmod +x "$WORK/$d/delete"; printf '[Settings]\n' > "$WORK/$d/settings.ini"; done
: > "$WORK/empty/delete.txt"
python3 - "$WORK/full/delete.txt" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"\xef\xbb\xbf")
    for i in range(100000):
        f.write(f"/home/user/projects/build-{i}/output|*.log\r\n".encode())
PY
s0=$(runs "$B" startup "$WORK/empty")
s1=$(runs "$B" startup "$WORK/full")
printf '%-52s %8s %8s %6s\n' "start-up, 100,000 remembered targets vs none" "$s1" "$s0" "$(ratio "$s1" "$s0")"

python3 - "$WORK/tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(50):
    for b in range(40):
        for c in range(25):
            os.makedirs(os.path.join(root, f"a{a}", f"b{b}", f"c{c}"))
PY
n=$(find "$WORK/tree" -type d | wc -l)
r=$(runs "$B" recursive "$WORK/tree")
f=$(for _ in 1 2 3 4 5; do "$BUILD/benchbin/benchtime" cmd /bin/sh -c "find '$WORK/tree' -type d > /dev/null" | field seconds; done | median)
printf '%-52s %8s %8s %6s\n' "Add Recursive Subfolders on $n folders vs find -type d" "$r" "$f" "$(ratio "$r" "$f")"

python3 - "$WORK/files" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(200):
    sub = os.path.join(root, f"d{d:03}", "inner")
    os.makedirs(sub)
    for f in range(1000):
        open(os.path.join(sub if f % 2 else os.path.dirname(sub), f"file{f}.dat"), "wb").close()
PY
n=$(find "$WORK/files" -type f | wc -l)
l=$(runs "$B" listall "$WORK/files")
f=$(for _ in 1 2 3 4 5; do "$BUILD/benchbin/benchtime" cmd /bin/sh -c "find '$WORK/files' -type f > /dev/null" | field seconds; done | median)
printf '%-52s %8s %8s %6s\n' "LIST ALL, one target of $n files, *.*, vs find -type f" "$l" "$f" "$(ratio "$l" "$f")"
# The same tree's dry run without a window: every path it would remove, with the counts and the space.
printf '%s,*.*\n' "$WORK/files" > "$WORK/files.csv"
mkdir -p "$WORK/program" && cp "$BUILD/bin/purgedesk" "$BUILD/bin/delete" "$WORK/program/"
d=$(for _ in 1 2 3 4 5; do "$BUILD/benchbin/benchtime" cmd /bin/sh -c "'$WORK/program/purgedesk' --dry-run '$WORK/files.csv' > /dev/null" | field seconds; done | median)
printf '%-52s %8s %8s %6s\n' "dry run of the same target, vs find -type f" "$d" "$f" "$(ratio "$d" "$f")"
# A dry run counts the space each entry frees, so it looks every entry up: as find does with sizes.
s=$(for _ in 1 2 3 4 5; do "$BUILD/benchbin/benchtime" cmd /bin/sh -c "find '$WORK/files' -type f -printf '%s\n' > /dev/null" | field seconds; done | median)
printf '%-52s %8s %8s %6s\n' "dry run of the same target, vs find -printf %s" "$d" "$s" "$(ratio "$d" "$s")"
