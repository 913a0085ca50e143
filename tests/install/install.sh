#!/usr/bin/env bash
# Installs the build into a throw-away DESTDIR under /usr and checks what an installed copy needs: the
# private program folder and the link to it, the desktop entry (which claims operation files and
# nothing else: a list file opened by a double-click must never start a job), metainfo, MIME type, man
# page and icons (validated where the validators are installed), and that the installed purgedesk,
# started through its link, finds its worker: an operation file given on its command line is carried
# out. Every process it starts is ended by its id; the update check is switched off, so nothing
# reaches for the network.
#   install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
main_pid=
# shellcheck source=tests/support/processes.sh
source "$(dirname "$0")/../support/processes.sh"
cleanup() {
    end_processes "$work/run" ${main_pid:+"$main_pid"}
    rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in usr/libexec/sweepfold/purgedesk usr/libexec/sweepfold/delete usr/libexec/sweepfold/license.txt \
         usr/libexec/sweepfold/Languages/LanguageCodes.csv usr/libexec/sweepfold/Languages/German.lang.txt \
         usr/share/applications/sweepfold.desktop usr/share/metainfo/sweepfold.metainfo.xml \
         usr/share/mime/packages/sweepfold.xml usr/share/man/man1/purgedesk.1.gz \
         usr/share/icons/hicolor/scalable/apps/sweepfold.svg usr/share/doc/sweepfold/copyright \
         usr/share/icons/hicolor/16x16/apps/sweepfold.png usr/share/icons/hicolor/256x256/apps/sweepfold.png; do
    [ -e "$root/$f" ] || fail "$f is not installed"
done
[ "$(readlink "$root/usr/bin/purgedesk")" = ../libexec/sweepfold/purgedesk ] || fail "usr/bin/purgedesk is not the link"
[ ! -e "$root/usr/bin/delete" ] || fail "the worker stands in a PATH folder"
[ -x "$root/usr/libexec/sweepfold/delete" ] || fail "the worker cannot be run"

desktop=$root/usr/share/applications/sweepfold.desktop
[ "$(grep '^MimeType=' "$desktop")" = "MimeType=application/x-sweepfold-operation;" ] ||
    fail "the desktop entry claims other types: $(grep '^MimeType=' "$desktop")"
! grep -q 'text/csv\|text/plain' "$desktop" || fail "the desktop entry claims list files"
# A file opened from a file manager is shown for review; its job never starts by itself.
[ "$(grep '^Exec=' "$desktop")" = "Exec=purgedesk --open %f" ] ||
    fail "the desktop entry runs files: $(grep '^Exec=' "$desktop")"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry"
else
    echo "SKIP: desktop-file-validate is not installed (desktop-file-utils)"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/sweepfold.metainfo.xml" >/dev/null ||
        appstreamcli validate --no-net "$root/usr/share/metainfo/sweepfold.metainfo.xml" || fail "metainfo"
else
    echo "SKIP: appstreamcli is not installed (appstream)"
fi
if command -v update-mime-database >/dev/null; then
    out=$(XDG_DATA_DIRS=$root/usr/share update-mime-database "$root/usr/share/mime" 2>&1) || fail "MIME database: $out"
    [ -z "$out" ] || fail "MIME database: $out"
    grep -q '^\*\.swpf$\|:\*\.swpf$' "$root/usr/share/mime/globs2" 2>/dev/null ||
        grep -q 'swpf' "$root/usr/share/mime/globs" || fail "the *.swpf glob is not in the database"
else
    echo "SKIP: update-mime-database is not installed (shared-mime-info)"
fi
if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$root/usr/share/man/man1/purgedesk.1.gz" >/dev/null 2>&1 || fail "man page"
fi

# Started through its link as a file manager would start it with an operation file.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/data" "$XDG_CONFIG_HOME/KESTOVA/Sweepfold" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Settings]\nShowUpdate=0\n' > "$XDG_CONFIG_HOME/KESTOVA/Sweepfold/updates.ini"
echo x > "$work/data/victim.txt"
printf '[SETTINGS]\r\n[TARGET]\r\n%s\r\n' "$work/data/victim.txt" > "$work/job.swpf"
"$root/usr/bin/purgedesk" "$work/job.swpf" >"$work/out.txt" 2>&1 &
main_pid=$!
for _ in $(seq 100); do
    [ -e "$work/data/victim.txt" ] || break
    sleep 0.2
done
[ ! -e "$work/data/victim.txt" ] || { cat "$work/out.txt"; fail "the installed purgedesk did not get its worker to run"; }
[ -e "$XDG_DATA_HOME/Trash/files/victim.txt" ] || fail "the target did not go to the Trash"
echo "installed layout, validators and start through the link: all good"
