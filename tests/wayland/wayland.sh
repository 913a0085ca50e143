#!/usr/bin/env bash
# Both programs under a real Wayland compositor (weston, headless) with no X display: purgedesk runs a
# list file named on its command line, its worker moves the targets to the Trash and closes itself,
# and neither says a word on standard error, with Stay on Top on and a stored window position, which
# Wayland leaves to the compositor. Every process it starts is ended by its id.
#   wayland.sh BIN_DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
# shellcheck source=tests/support/processes.sh
source "$(dirname "$0")/../support/processes.sh"
cleanup() {
    end_processes "$work/run" ${pids[@]+"${pids[@]}"}
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- purgedesk and worker:" >&2
    cat "$work/out.txt" >&2 || true
    exit 1
}
command -v weston >/dev/null || fail "weston is not installed"
[ -n "$(find /usr/lib -path '*qt6/plugins/platforms/libqwayland*' -print -quit)" ] ||
    fail "Qt's Wayland platform plugin is not installed (qt6-wayland)"

export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/run
unset DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/data" "$work/program" "$XDG_CONFIG_HOME/KESTOVA/Sweepfold"
chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$bin/purgedesk" "$bin/delete" "$bin/Languages" "$bin/license.txt" "$work/program/"
printf '[Settings]\nShowUpdate=0\n' >"$XDG_CONFIG_HOME/KESTOVA/Sweepfold/updates.ini"
printf '[Settings]\nAutoClosePopup=1\nStayOnTop=1\nLeft=40\nTop=30\n' >"$work/program/settings.ini"

weston --backend=headless-backend.so --socket=wayland-sweepfold --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/wayland-sweepfold" ] && break
    sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/wayland-sweepfold" ] || { cat "$work/weston.log" >&2; fail "weston did not start"; }

echo a >"$work/data/a.txt"
mkdir "$work/data/folder" && echo b >"$work/data/folder/b.txt"
# A list file's folder stands for the files below it.
printf '%s\n' "$work/data/a.txt" "$work/data/folder" >"$work/list.txt"
WAYLAND_DISPLAY=wayland-sweepfold QT_QPA_PLATFORM=wayland "$work/program/purgedesk" "$work/list.txt" \
    >"$work/out.txt" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    [ -e "$work/data/a.txt" ] || [ -e "$work/data/folder/b.txt" ] || break
    sleep 0.05
done
[ ! -e "$work/data/a.txt" ] && [ ! -e "$work/data/folder/b.txt" ] || fail "the job did not run"
[ -e "$XDG_DATA_HOME/Trash/files/a.txt" ] && [ -e "$XDG_DATA_HOME/Trash/files/b.txt" ] ||
    fail "the targets are not in the Trash"
# The worker counts down and closes itself; its socket goes with it.
for _ in $(seq 200); do
    compgen -G "$XDG_RUNTIME_DIR/sweepfold/worker.*" >/dev/null || break
    sleep 0.05
done
! compgen -G "$XDG_RUNTIME_DIR/sweepfold/worker.*" >/dev/null || fail "the worker did not close itself"
kill -0 "${pids[1]}" 2>/dev/null || fail "purgedesk ended"
[ ! -s "$work/out.txt" ] || fail "warnings on standard error"
# Wayland tells no client where its window stands: the stored position is kept, not overwritten.
grep -q '^Left=40' "$work/program/settings.ini" && grep -q '^Top=30' "$work/program/settings.ini" ||
    fail "the stored position was overwritten: $(grep -E '^(Left|Top)=' "$work/program/settings.ini")"
grep -q '^Width=' "$work/program/settings.ini" || fail "the size was not stored"
echo "both programs under Wayland: the Trash job ran, nothing was said on standard error"
