#!/usr/bin/env bash
# A build with -DSWEEPFOLD_ONLINE=OFF: purgedesk links no HTTP client, and the Help menu offers neither
# the update notifications nor feedback. Builds only what it checks, in a folder of its own that is
# kept between runs (tools/sweepfold.sh offline; CI runs it after the tests).
#   offline.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
out=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWEEPFOLD_ONLINE=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR="${SWEEPFOLD_WERROR:-OFF}" >/dev/null
cmake --build "$out" -j2 --target purgedesk tst_mainwindow
# Read whole before they are searched: with "producer | grep -q" under pipefail, a match ends grep
# early, the producer dies of SIGPIPE, and the failure of the pipe hides the match.
libraries=$(ldd "$out/bin/purgedesk")
symbols=$(nm -C "$out/bin/purgedesk")
[ -n "$symbols" ] || fail "nm read no symbols from purgedesk"
if grep -q libcurl <<<"$libraries"; then fail "purgedesk links libcurl"; fi
if grep -qi "postForm\|UpdateCheck" <<<"$symbols"; then fail "purgedesk holds the online code"; fi
QT_QPA_PLATFORM=offscreen "$out/testbin/tst_mainwindow" onlineCommandsFollowTheBuild keyboardAccess
echo "offline build: ok"
