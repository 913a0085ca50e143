#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it with the tree's .clang-format,
# naming each such file; `clang-format -i FILE` mends it.
set -euo pipefail
cd "$1"
mapfile -d '' files < <(find shared platform engine purgedesk delete tests fuzz bench tools \
    \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#files[@]} -gt 50 ] || { echo "only ${#files[@]} source files found under $1" >&2; exit 1; }
status=0
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || { echo "not formatted: $f"; status=1; }
done
exit $status
