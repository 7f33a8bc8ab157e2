#!/usr/bin/env bash
# Shows the application on small screens: for 1024x768, 1280x800 and 1024x768 at 200 % (a
# 2048x1536 screen with QT_SCALE_FACTOR=2) it runs the application in a virtual display against
# a fresh service simulator, signs in and takes a photo with the keyboard alone, and saves the
# login, Home and review screens as login-<size>.png, home-<size>.png and review-<size>.png.
# Usage: scripts/screenshots_sizes.sh [output folder, default docs/screenshots/sizes]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=$(realpath -m "${1:-docs/screenshots/sizes}")
source scripts/lib/simulator.sh

EXTRA_PACKAGES="xdotool" BUILD_TARGETS="korvane-photo korvane-sim" bash scripts/setup.sh

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
stop_app() {
    if [ -n "$app_pid" ]; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
    fi
    stop_simulator
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
}
cleanup() {
    stop_app || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "screenshots: $*" >&2
    echo "--- simulator log ---" >&2; tail -n 20 "$run/sim.log" >&2 || true
    echo "--- application log ---" >&2; tail -n 20 "$run/app.log" >&2 || true
    exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    fail "timed out waiting for $what"
}
logged() { grep -qa -- "$1" "$run/sim.log"; }
key() { xdotool key --delay 80 "$@"; }
shot() {
    sleep "${2:-1}" # the page slides in and the bars settle first
    import -window root "$work/shots/$1.png"
    echo "took $1.png"
}

mkdir -p "$work/shots"

# name, screen of the virtual display, scale factor
for setup in "1024x768 1024x768 1" "1280x800 1280x800 1" "1024x768@2x 2048x1536 2"; do
    read -r name screen scale <<< "$setup"
    run="$work/$name"
    mkdir -p "$run"

    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3> "$run/display" 2> "$run/xvfb.log" &
    xvfb_pid=$!
    wait_for 10 "the virtual display" test -s "$run/display"
    export DISPLAY=":$(head -n1 "$run/display")"

    start_simulator "$run/state" "$run/sim.log" || fail "the simulator did not start"
    # A settings folder of its own: the window opens as on a first start.
    XDG_CONFIG_DIRS="$SIM_XDG_DIRS" XDG_CONFIG_HOME="$run/config" QT_QPA_PLATFORM=xcb \
        QT_SCALE_FACTOR="$scale" "$BUILD_DIR/src/korvane-photo" > "$run/app.log" 2>&1 &
    app_pid=$!
    window=""
    find_window() { window=$(xdotool search --onlyvisible --name '^Korvane Web$' 2>/dev/null | head -n1); [ -n "$window" ]; }
    wait_for 30 "the application window" find_window
    # No window manager runs here, so give the window the keyboard focus ourselves.
    xdotool windowfocus --sync "$window"
    # The pointer rests in the bottom-left corner, over no control (no hover highlight).
    xdotool mousemove 0 $((${screen#*x} - 1))
    sleep 3 # the splash gives way to the login

    # The user name field has the focus: Tab on to "V. 2.0.0", which fills the demo account,
    # then back to "Anmeldung" (the focus ring shows where the keyboard is).
    key Tab Tab Tab Tab space
    key shift+Tab shift+Tab
    shot "login-$name" 0.5
    key Return
    wait_for 30 "the sign-in" logged "backend: signed in"
    shot "home-$name"

    key Return # "Nächste" fetches the next scanned product
    wait_for 30 "the product" logged "backend: handed out"
    sleep 1
    key Return # and starts its photo series
    sleep 1
    key space # takes the photo
    wait_for 60 "the photo" logged "capture: shot 1,"
    shot "review-$name" 2

    stop_app
done

mkdir -p "$OUT_DIR"
mv "$work"/shots/*.png "$OUT_DIR"/
echo "Saved the pictures in $OUT_DIR"
