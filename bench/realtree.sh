#!/usr/bin/env bash
# A tree people really delete: a node_modules as npm makes it (webpack, typescript, eslint, jest and
# rimraf at fixed versions), removed whole by the worker and by the usual tools, each on a fresh copy
# on disk, warm (the copy just made is in the page cache) and, as root, cold (caches dropped before
# each run). Where npm cannot reach its registry, a generated tree of the same shape stands in
# (package folders two and three deep, the same number of files and sizes), and the script says so.
#
#   bench/realtree.sh            median of three runs of each
#   bench/realtree.sh --once     one run of each
#
# BENCH_DIR picks the place (default /var/tmp: on disk); the npm tree is made once and kept in
# $REALTREE_MODEL (default /var/tmp/sweepfold-realtree-model). Peers that are not installed (rsync,
# node for rimraf) are skipped with the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build}
RUNS=3
if [ "${1:-}" = "--once" ]; then RUNS=1; fi
MODEL=${REALTREE_MODEL:-/var/tmp/sweepfold-realtree-model}
cmake --build "$BUILD" --target delete benchtime >/dev/null
BENCH_DIR=${BENCH_DIR:-/var/tmp}
# shellcheck source=bench/worker.sh
source bench/worker.sh

# The model tree: npm's where it can, else the generated one (kept apart, so that a later run with a
# registry makes the real one).
make_model() {
    if [ -d "$MODEL/npm/node_modules" ]; then echo "$MODEL/npm"; return; fi
    if command -v npm >/dev/null; then
        mkdir -p "$MODEL/npm"
        cat > "$MODEL/npm/package.json" <<'JSON'
{ "name": "realtree", "version": "1.0.0", "private": true,
  "dependencies": { "webpack": "5.88.2", "typescript": "5.2.2", "eslint": "8.50.0", "jest": "29.7.0",
                    "rimraf": "5.0.5" } }
JSON
        if (cd "$MODEL/npm" && timeout 600 npm install --no-audit --no-fund --ignore-scripts \
                --loglevel=error >&2); then
            echo "$MODEL/npm"; return
        fi
        echo "npm could not install the packages (no registry?): a generated tree stands in" >&2
        rm -rf "$MODEL/npm"
    else
        echo "npm is missing: a generated tree stands in" >&2
    fi
    if [ ! -d "$MODEL/generated/node_modules" ]; then
        python3 - "$MODEL/generated/node_modules" <<'PY'
import os, random, sys
# 389 packages, 10,247 files, about 135 MB: the shape of the npm tree (a few large packages, many
# small ones, a tenth of them nested one level below another package).
random.seed(7)
root = sys.argv[1]
files_left, packages = 10247, 389
for p in range(packages):
    nested = p % 10 == 9
    base = os.path.join(root, f"pkg{p - 1:03}", "node_modules") if nested else root
    pkg = os.path.join(base, f"pkg{p:03}")
    count = max(3, min(files_left, int(random.paretovariate(1.2) * 8)))
    if p == packages - 1:
        count = files_left
    files_left -= count
    for f in range(count):
        depth = random.choice(["", "lib", "dist", "lib/util", "dist/esm", "src"])
        folder = os.path.join(pkg, depth)
        os.makedirs(folder, exist_ok=True)
        size = min(int(random.lognormvariate(8.2, 1.4)), 4 << 20)
        with open(os.path.join(folder, f"f{f:04}.js"), "wb") as h:
            h.write(b"x" * size)
PY
    fi
    echo "$MODEL/generated"
}
SOURCE=$(make_model)
FILES=$(find "$SOURCE/node_modules" -type f | wc -l)
PACKAGES=$(find "$SOURCE/node_modules" -name package.json -path '*/node_modules/*/package.json' | wc -l)
SIZE=$(du -sm "$SOURCE/node_modules" | cut -f1)
echo "tree: $SOURCE/node_modules ($FILES files, $PACKAGES package.json, $SIZE MB)"
RIMRAF=$SOURCE/node_modules/rimraf/dist/esm/bin.mjs
COLD_OK=0
if [ "$(id -u)" = 0 ] && [ -w /proc/sys/vm/drop_caches ]; then COLD_OK=1; fi

fresh() { rm -rf "$WORK/tree"; mkdir -p "$WORK/tree"; cp -a "$SOURCE/node_modules" "$WORK/tree/"; sync; }
settle() { if [ "$1" = cold ]; then echo 3 > /proc/sys/vm/drop_caches; fi; }

# time_of CACHE TOOL: seconds of one run of TOOL on a fresh copy.
time_of() {
    fresh; settle "$1"
    case $2 in
        worker) worker_run permanent "$WORK/tree/node_modules|" | field seconds ;;
        rm) cmd_run /bin/rm -rf "$WORK/tree/node_modules" | field seconds ;;
        find) cmd_run /usr/bin/find "$WORK/tree/node_modules" -delete | field seconds ;;
        rimraf) cmd_run "$(command -v node)" "$RIMRAF" "$WORK/tree/node_modules" | field seconds ;;
        rsync) mkdir -p "$WORK/empty"
               cmd_run "$(command -v rsync)" -a --delete "$WORK/empty/" "$WORK/tree/node_modules/" | field seconds ;;
    esac
}

tools=(worker rm find)
if command -v node >/dev/null && [ -f "$RIMRAF" ]; then tools+=(rimraf); else echo "rimraf skipped: node or rimraf missing"; fi
if command -v rsync >/dev/null; then tools+=(rsync); else echo "rsync skipped: not installed (apt-get install rsync)"; fi

printf '%-8s %-8s %9s %9s\n' cache tool seconds "of rm -rf"
for cache in warm cold; do
    if [ "$cache" = cold ] && [ "$COLD_OK" = 0 ]; then echo "cold runs skipped: dropping caches needs root"; continue; fi
    declare -A med=()
    for tool in "${tools[@]}"; do
        t=()
        for _ in $(seq "$RUNS"); do t+=("$(time_of "$cache" "$tool")"); done
        med[$tool]=$(printf '%s\n' "${t[@]}" | median)
    done
    for tool in "${tools[@]}"; do
        printf '%-8s %-8s %9s %9s\n' "$cache" "$tool" "${med[$tool]}" \
            "$(awk -v a="${med[$tool]}" -v b="${med[rm]}" 'BEGIN {printf "%.2f", a / b}')"
    done
    unset med
done
