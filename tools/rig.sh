#!/bin/bash
# The Wine rig: prefixes, installation, display, servers and box watchers.
#   rig.sh fresh BUILD NAME...   new prefixes NAME (copies of a base prefix)
#   rig.sh ensure BUILD NAME     make prefix NAME only if it does not exist
#   rig.sh start BUILD NAME...   display, servers, settings, install, watchers
#   rig.sh stop BUILD NAME...    end everything started for those prefixes
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=$1
build=$(cd "$2" && pwd)
shift 2
rig=$build/rig
mkdir -p "$rig"

export WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
install_dir_name="Vellomar S"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

with_prefix() {
    local name=$1
    shift
    WINEPREFIX="$rig/prefix-$name" "$@"
}

make_base() {
    local stamp
    stamp="$(wine --version)"
    if [ -f "$rig/base/.ready" ] && [ "$(cat "$rig/base/.ready")" = "$stamp" ]; then
        return
    fi
    rm -rf "$rig/base"
    WINEPREFIX="$rig/base" wineboot -i >/dev/null 2>&1
    WINEPREFIX="$rig/base" wineserver -w
    echo "$stamp" > "$rig/base/.ready"
}

new_prefix() {
    local name=$1
    with_prefix "$name" wineserver -k 2>/dev/null || true
    rm -rf "$rig/prefix-$name"
    cp -a "$rig/base" "$rig/prefix-$name"
    rm -f "$rig/boxes-$name.log"
}

start_display() {
    if [ -n "${DISPLAY:-}" ]; then
        echo "$DISPLAY" > "$rig/display"
        return
    fi
    if [ -f "$rig/xvfb.pid" ] && kill -0 "$(cat "$rig/xvfb.pid")" 2>/dev/null; then
        return
    fi
    # Xvfb picks a free display itself and writes its number to fd 3.
    rm -f "$rig/display.n"
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$rig/display.n" </dev/null >/dev/null 2>&1 &
    echo $! > "$rig/xvfb.pid"
    for _ in $(seq 200); do
        [ -s "$rig/display.n" ] && break
        sleep 0.05
    done
    echo ":$(tr -d '[:space:]' < "$rig/display.n")" > "$rig/display"
}

install_suite() {
    local name=$1
    local dest="$rig/prefix-$name/drive_c/Program Files/$install_dir_name"
    mkdir -p "$dest"
    while read -r file; do
        # a partial build installs what it has
        if [ -n "$file" ] && [ -f "$file" ]; then install -m 644 "$file" "$dest/"; fi
    done < "$build/deliverables.txt"
    if [ -d "$build/data" ]; then
        cp -r "$build/data/." "$dest/"
    fi
    # Settings files that an installation puts in the Windows directory.
    if [ -d "$build/data-windows" ]; then
        cp -r "$build/data-windows/." "$rig/prefix-$name/drive_c/windows/"
    fi
    # LPT1 to LPT3 open as files (the scanner library holds its port so);
    # no printer hangs on them here.
    for n in 1 2 3; do
        ln -sfn /dev/null "$rig/prefix-$name/dosdevices/lpt$n"
    done
}

start_prefix() {
    local name=$1
    export DISPLAY
    DISPLAY=$(cat "$rig/display")
    with_prefix "$name" wineserver -p 2>/dev/null || true # already running is fine
    # Settings and the installation's registry values, then the files.
    with_prefix "$name" wine regedit /S "$(winpath "$here/wine-settings.reg")" </dev/null >/dev/null 2>&1
    with_prefix "$name" wine regedit /S "$(winpath "$here/install.reg")" </dev/null >/dev/null 2>&1
    install_suite "$name"
    if [ -f "$rig/watcher-$name.pid" ] && kill -0 "$(cat "$rig/watcher-$name.pid")" 2>/dev/null; then
        return
    fi
    if [ ! -f "$build/bin/msgbox_watcher.exe" ]; then
        echo "rig.sh: $build/bin/msgbox_watcher.exe is not built; message boxes would hang the tests" >&2
        exit 1
    fi
    WINEPREFIX="$rig/prefix-$name" setsid wine "$build/bin/msgbox_watcher.exe" "$(winpath "$rig/boxes-$name.log")" \
        </dev/null >/dev/null 2>&1 &
    echo $! > "$rig/watcher-$name.pid"
}

stop_prefix() {
    local name=$1
    with_prefix "$name" wineserver -k 2>/dev/null || true
    rm -f "$rig/watcher-$name.pid"
}

case $cmd in
fresh)
    make_base
    for name in "$@"; do new_prefix "$name"; done
    ;;
ensure)
    make_base
    for name in "$@"; do [ -d "$rig/prefix-$name" ] || new_prefix "$name"; done
    ;;
start)
    start_display
    for name in "$@"; do start_prefix "$name"; done
    ;;
stop)
    for name in "$@"; do stop_prefix "$name"; done
    # the display is shared: it goes only with the last running prefix
    for pidfile in "$rig"/watcher-*.pid; do
        [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null && exit 0
    done
    if [ -f "$rig/xvfb.pid" ]; then
        kill "$(cat "$rig/xvfb.pid")" 2>/dev/null || true
        rm -f "$rig/xvfb.pid"
    fi
    ;;
*)
    echo "usage: rig.sh fresh|ensure|start|stop BUILD NAME..." >&2
    exit 2
    ;;
esac
