#!/bin/sh
# Starts Tavlora's window preview on a private X server and checks that the
# window's WM_CLASS names the class the desktop entry's StartupWMClass gives,
# so docks and task bars put the window under Tavlora's launcher.
# Usage: check-wm-class.sh <tavlora executable> <tavlora.desktop>
set -eu
app=$1
entry=$2
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$wanted" ] || { echo "no StartupWMClass in $entry"; exit 1; }

work=$(mktemp -d)
server=
client=
cleanup() {
    [ -z "$client" ] || kill "$client" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -m 0700 "$work/run"
mkdir "$work/home"
# A server that names its display but then takes no clients (it lost the
# display to another starting at the same moment) is replaced: other tests
# start servers of their own beside this one.
start_server() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>>"$work/xvfb.log" &
    server=$!
    for _ in $(seq 600); do
        [ -s "$work/display" ] && break
        kill -0 "$server" 2>/dev/null || return 1
        sleep 0.1
    done
    [ -s "$work/display" ] || return 1
    DISPLAY=":$(cat "$work/display")"
    export DISPLAY
    for _ in $(seq 100); do
        xwininfo -root >/dev/null 2>&1 && return 0
        kill -0 "$server" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
started=
for _ in 1 2 3; do
    if start_server; then
        started=1
        break
    fi
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
done
[ -n "$started" ] || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }

env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/home/data" \
    XDG_CONFIG_HOME="$work/home/config" QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu "$app" --preview >"$work/app.log" 2>&1 &
client=$!

# Wait for the window: a tree line reads 0x… "Tavlora": ("tavlora" "Tavlora") …
for _ in $(seq 300); do
    classes=$(xwininfo -root -tree 2>/dev/null | sed -n 's/.*: ("\([^"]*\)" "\([^"]*\)").*/\1 \2/p' | sort -u)
    if printf '%s\n' "$classes" | grep -q "^tavlora "; then
        if printf '%s\n' "$classes" | grep -q "^tavlora $wanted\$"; then
            echo "WM_CLASS tavlora $wanted"
            exit 0
        fi
        echo "window classes: $classes; StartupWMClass=$wanted"
        exit 1
    fi
    kill -0 "$client" 2>/dev/null || { cat "$work/app.log"; echo "Tavlora exited"; exit 1; }
    sleep 0.1
done
cat "$work/app.log"
echo "no Tavlora window appeared"
exit 1
