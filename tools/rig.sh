#!/bin/bash
# The Wine rig: prefixes, installation, display, servers and box watchers.
#   rig.sh fresh BUILD NAME...   new prefixes NAME (copies of a base prefix)
#   rig.sh ensure BUILD NAME     make prefix NAME only if it does not exist
#   rig.sh start BUILD NAME...   display, servers, settings, install, watchers
#   rig.sh unwatch BUILD NAME... end the box watchers (a user answers boxes)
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

# A private CUPS server with one PDF printer, VLS_PDF, that Wine's spooler
# lists (it reads CUPS_SERVER, which tools/wine-run sets from cups/server).
# Each start makes a new output folder build/pdf/run-N, named in
# rig/pdf-dir; cups-pdf reads its queue's settings from /etc/cups only.
cups_tag() { printf 'vls%s' "$(printf '%s' "$build" | md5sum | cut -c1-10)"; }

start_printing() {
    local cups=$rig/cups tag run n
    if [ -f "$cups/cupsd.pid" ] && kill -0 "$(cat "$cups/cupsd.pid")" 2>/dev/null; then
        return
    fi
    if ! command -v cupsd >/dev/null || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
        echo "rig.sh: no CUPS server or cups-pdf (tools/deps.sh installs them); no printer" >&2
        return
    fi
    rm -rf "$cups"
    mkdir -p "$cups"/{spool,cache,state,log,ppd}
    mkdir -p -m 1777 "$cups/tmp"
    chmod 755 "$cups"
    tag=$(cups_tag)
    cat > "$cups/cupsd.conf" <<CONF
Listen $cups/cups.sock
LogLevel warn
PreserveJobFiles No
MaxLogSize 0
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
    cat > "$cups/cups-files.conf" <<CONF
ServerRoot $cups
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
TempDir $cups/tmp
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
SystemGroup root
CONF
    mkdir -p "$build/pdf"
    n=1
    while [ -e "$build/pdf/run-$n" ]; do n=$((n + 1)); done
    run=$build/pdf/run-$n
    mkdir -p "$run"
    echo "$run" > "$rig/pdf-dir"
    # images stay lossless so that tests can compare what was printed
    cat > "/etc/cups/cups-pdf-$tag.conf" <<CONF
Out $run
AnonDirName $run
Label 1
GSCall %s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="%s" -dAutoRotatePages=/None -dAutoFilterColorImages=false -dAutoFilterGrayImages=false -dColorImageFilter=/FlateEncode -dGrayImageFilter=/FlateEncode -c -f %s
CONF
    setsid cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" </dev/null >"$cups/log/cupsd.out" 2>&1 &
    echo $! > "$cups/cupsd.pid"
    for _ in $(seq 100); do
        [ -S "$cups/cups.sock" ] && break
        sleep 0.05
    done
    echo "$cups/cups.sock" > "$cups/server"
    CUPS_SERVER=$cups/cups.sock lpadmin -p VLS_PDF -E -v "cups-pdf:/$tag" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
    CUPS_SERVER=$cups/cups.sock lpadmin -d VLS_PDF
}

stop_printing() {
    local cups=$rig/cups
    if [ -f "$cups/cupsd.pid" ]; then
        kill "$(cat "$cups/cupsd.pid")" 2>/dev/null || true
        rm -f "$cups/cupsd.pid" "$cups/server"
    fi
    rm -f "/etc/cups/cups-pdf-$(cups_tag).conf"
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
    if [ -f "$rig/cups/server" ]; then
        export CUPS_SERVER
        CUPS_SERVER=$(cat "$rig/cups/server")
    fi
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
    start_printing
    for name in "$@"; do start_prefix "$name"; done
    ;;
unwatch)
    # a user working in the prefix answers message boxes themselves
    for name in "$@"; do
        if [ -f "$rig/watcher-$name.pid" ]; then
            kill "$(cat "$rig/watcher-$name.pid")" 2>/dev/null || true
        fi
        with_prefix "$name" wine taskkill /f /im msgbox_watcher.exe </dev/null >/dev/null 2>&1 || true
    done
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
    stop_printing
    ;;
*)
    echo "usage: rig.sh fresh|ensure|start|unwatch|stop BUILD NAME..." >&2
    exit 2
    ;;
esac
