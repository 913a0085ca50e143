#!/usr/bin/env bash
# Pictures of every window of both programs, for a person to look at before a change to a window is
# called done: each language given (default: English German Russian Japanese) at font sizes 9 and
# 12, under X11 (Xvfb with the openbox window manager, so the frames and captions are real) and under
# a headless Wayland compositor (weston). Needs a configured build folder and xvfb, x11-utils (xprop),
# openbox, weston.
#   tools/screenshots.sh OUT_DIR [LANGUAGE...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
shift
languages=("$@")
[ ${#languages[@]} -gt 0 ] || languages=(English German Russian Japanese)
BUILD_DIR=${BUILD_DIR:-build}
[ -d "$BUILD_DIR" ] || { echo "build first: there is no $BUILD_DIR" >&2; exit 1; }
cmake --build "$BUILD_DIR" -j2 --target purgedesk delete sweepfold_screenshots >/dev/null
tool=$BUILD_DIR/tools/sweepfold_screenshots
run=$(mktemp -d)
pids=()
cleanup() {
    [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
    rm -rf "$run"
}
trap cleanup EXIT
export HOME=$run/home XDG_RUNTIME_DIR=$run/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds, for at most SECONDS.
until_ready() {
    local limit=$(($1 * 20)) i
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "not ready after $limit tries: $*" >&2
    return 1
}

# A display of its own: Xvfb picks a free number and writes it once it takes connections.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 number <&"$displayfd" || { echo "Xvfb did not start" >&2; exit 1; }
display=:$number
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is there once it has claimed the screen.
until_ready 20 sh -c "DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
weston --backend=headless-backend.so --socket=wayland-pictures --idle-time=0 >/dev/null 2>&1 &
pids+=($!)
until_ready 20 test -S "$XDG_RUNTIME_DIR/wayland-pictures"

for language in "${languages[@]}"; do
    for size in 9 12; do
        DISPLAY=$display QT_QPA_PLATFORM=xcb "$tool" "$BUILD_DIR/bin" "$out/x11/$language-$size" "$language" "$size"
        # Qt 6.4's Wayland plugin crashes painting a text caret when the seat has no keyboard, as in a
        # headless compositor; no input method is needed for pictures.
        env -u DISPLAY WAYLAND_DISPLAY=wayland-pictures QT_QPA_PLATFORM=wayland QT_IM_MODULE=none \
            "$tool" "$BUILD_DIR/bin" "$out/wayland/$language-$size" "$language" "$size"
    done
done
echo "pictures in $out"
