#!/usr/bin/env bash
# A build with -DSWEEPFOLD_ONLINE=OFF: purgedesk links no HTTP client, and the Help menu offers neither
# the update notifications nor feedback.
#   offline.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
out=$2/offline
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWEEPFOLD_ONLINE=OFF >/dev/null
cmake --build "$out" -j2 --target purgedesk tst_mainwindow
ldd "$out/bin/purgedesk" | grep -q libcurl && fail "purgedesk links libcurl"
nm -C "$out/bin/purgedesk" | grep -qi "postForm\|UpdateCheck" && fail "purgedesk holds the online code"
QT_QPA_PLATFORM=offscreen "$out/testbin/tst_mainwindow" onlineCommandsFollowTheBuild keyboardAccess
echo "offline build: ok"
