#!/usr/bin/env bash
# Pictures of every window of both programs, for a person to look at before a change to a window is
# called done: each language given (default: English German Russian Japanese) at font sizes 9 and
# 12, under X11 (Xvfb with the openbox window manager, so the frames and captions are real) and under
# a headless Wayland compositor (weston). Needs a configured build folder and xvfb, openbox, weston.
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

Xvfb :71 -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=:71 openbox >/dev/null 2>&1 &
pids+=($!)
weston --backend=headless-backend.so --socket=wayland-pictures --idle-time=0 >/dev/null 2>&1 &
pids+=($!)
sleep 1

for language in "${languages[@]}"; do
    for size in 9 12; do
        DISPLAY=:71 QT_QPA_PLATFORM=xcb "$tool" "$BUILD_DIR/bin" "$out/x11/$language-$size" "$language" "$size"
        # Qt 6.4's Wayland plugin crashes painting a text caret when the seat has no keyboard, as in a
        # headless compositor; no input method is needed for pictures.
        env -u DISPLAY WAYLAND_DISPLAY=wayland-pictures QT_QPA_PLATFORM=wayland QT_IM_MODULE=none \
            "$tool" "$BUILD_DIR/bin" "$out/wayland/$language-$size" "$language" "$size"
    done
done
echo "pictures in $out"
