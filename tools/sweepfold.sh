#!/usr/bin/env bash
# Sets up, builds and then starts Sweepfold or runs its tests.
#   tools/sweepfold.sh start   install what is missing, build, start purgedesk
#   tools/sweepfold.sh test    install what is missing, build, run every test suite
#   tools/sweepfold.sh offline install what is missing, build purgedesk without its online code in
#                              build-offline/ and check that nothing of it is left
#   tools/sweepfold.sh package install what is missing, build a Debian package in build-package/ and
#                              check it with lintian and hardening-check
#   tools/sweepfold.sh fuzz [SECONDS] [TARGET...]
#                              build the libFuzzer targets with clang (ASan, UBSan) and run each for
#                              SECONDS (default 600) from the corpus kept in fuzz/
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

PACKAGES=(
    cmake ninja-build g++ pkg-config clang-format
    qt6-base-dev libgl-dev qt6-translations-l10n qt6-svg-dev openssl
    libcurl4-openssl-dev
    dbus util-linux trash-cli bubblewrap systemd
    desktop-file-utils appstream shared-mime-info man-db
    qt6-wayland weston fonts-noto-cjk fonts-dejavu-core
)

install_missing() {
    local missing=()
    for p in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# SWEEPFOLD_WERROR=ON (as CI sets it) makes every compiler warning an error.
build() {
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_COMPILE_WARNING_AS_ERROR="${SWEEPFOLD_WERROR:-OFF}" >/dev/null
    cmake --build "$BUILD_DIR" -j2
}

case "${1:-}" in
start)
    install_missing
    build
    # Without a display purgedesk says how to run a file's job without a window, and ends.
    exec "$BUILD_DIR/bin/purgedesk" "${@:2}"
    ;;
test)
    # cron: the crontab lines the Schedule window offers are run by the real cron, in a mount
    # namespace of its own; btrfs-progs: a btrfs image with a nested subvolume, which a walk must not
    # enter.
    install_missing cron btrfs-progs
    build
    # Suites that watch D-Bus signals need a session bus of their own.
    exec dbus-run-session -- ctest --test-dir "$BUILD_DIR" --output-on-failure -j2
    ;;
offline)
    install_missing
    bash tests/offline/offline.sh . "${OFFLINE_BUILD_DIR:-build-offline}"
    ;;
package)
    install_missing dpkg-dev lintian file devscripts
    PACKAGE_DIR=${PACKAGE_BUILD_DIR:-build-package}
    # The compiler and linker flags Debian builds its packages with, every hardening option on:
    # stack protector, _FORTIFY_SOURCE, full RELRO with BIND_NOW.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    # Debian 12's dpkg does not know these two yet; later releases turn them on by default.
    case "$(dpkg-architecture -qDEB_HOST_ARCH)" in
    amd64 | i386) export DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -fcf-protection" ;;
    arm64) export DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection -mbranch-protection=standard" ;;
    esac
    eval "$(dpkg-buildflags --export=sh)"
    cmake -S . -B "$PACKAGE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
        -DSWEEPFOLD_TESTS=OFF -DSWEEPFOLD_BENCH=OFF -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
    cmake --build "$PACKAGE_DIR" -j2
    (cd "$PACKAGE_DIR" && cpack -G DEB)
    lintian "$PACKAGE_DIR"/sweepfold_*.deb
    # Debian 12's C start-up files carry no control-flow-protection note, so no program linked there
    # can (the code itself is built with -fcf-protection); every other check must pass.
    hardening-check --nocfprotection "$PACKAGE_DIR"/bin/purgedesk "$PACKAGE_DIR"/bin/delete
    ;;
fuzz)
    install_missing clang
    seconds=${2:-600}
    targets=("${@:3}")
    [ ${#targets[@]} -gt 0 ] || targets=(textreader jobfile settings listfiles translation languagecodes filemask versionrecord trashjournal)
    FUZZ_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
    CC=clang CXX=clang++ cmake -S . -B "$FUZZ_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSWEEPFOLD_FUZZ=ON -DSWEEPFOLD_TESTS=OFF -DSWEEPFOLD_BENCH=OFF >/dev/null
    cmake --build "$FUZZ_DIR" -j2 --target "${targets[@]/#/fuzz_}"
    for t in "${targets[@]}"; do
        # New inputs go to a scratch corpus; the kept one in fuzz/ changes only by hand.
        work=$(mktemp -d)
        echo "== $t: ${seconds} s"
        ASAN_OPTIONS=detect_leaks=0 "$FUZZ_DIR/fuzzbin/fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
            -artifact_prefix="$FUZZ_DIR/crash-$t-" "$work" "fuzz/corpus/$t" fuzz/findings 2>&1 | tail -n 3
        rm -rf "$work"
    done
    ;;
*)
    echo "usage: $0 start|test|offline|package|fuzz" >&2
    exit 2
    ;;
esac
