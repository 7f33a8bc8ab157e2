#!/usr/bin/env bash
# Runs the application in a virtual X display against a fresh service simulator, drives it
# through the main road with real keyboard and mouse events (sign-in, product, four photos and
# their uploads, back to Home) and saves a PNG of each screen.
# Usage: scripts/screenshots.sh [output folder, default docs/screenshots]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
OUT_DIR=$(realpath -m "${1:-docs/screenshots}")
source scripts/lib/simulator.sh

EXTRA_PACKAGES="xdotool" BUILD_TARGETS="korvane-photo korvane-sim" bash scripts/setup.sh

# The clicks below are positions in this window size; on a first start the window fills a
# screen of this size.
WIDTH=1440
HEIGHT=900

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    stop_simulator
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "screenshots: $*" >&2
    echo "--- simulator log ---" >&2; tail -n 20 "$work/sim.log" >&2 || true
    echo "--- application log ---" >&2; tail -n 20 "$work/app.log" >&2 || true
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
logged() { grep -qa -- "$1" "$work/sim.log"; }
answered_uploads() { [ "$(grep -ac -- 'storage POST /upload -> 200' "$work/sim.log")" -ge "$1" ]; }

shot() {
    # Let the page slide and the bars settle before taking the picture.
    sleep "${2:-1}"
    import -window root "$work/shots/$1.png"
    echo "took $1.png"
}
click() { xdotool mousemove "$1" "$2" click 1 mousemove $((WIDTH - 1)) 0; }
key() { xdotool key "$@"; }

# Pictures go to the output folder only once the whole road has been driven.
mkdir -p "$work/shots"

# A display of our own: -displayfd picks a free number and reports it once the server is up.
Xvfb -displayfd 3 -screen 0 "${WIDTH}x${HEIGHT}x24" -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
wait_for 10 "the virtual display" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

# A fresh state folder: new demo account, the seeded products from the first (four photos).
start_simulator "$work/state" "$work/sim.log" || fail "the simulator did not start"
uploads="$(sim_field outputDir)"

XDG_CONFIG_DIRS="$SIM_XDG_DIRS" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
    "$BUILD_DIR/src/korvane-photo" > "$work/app.log" 2>&1 &
app_pid=$!
window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Korvane Web$' 2>/dev/null | head -n1); [ -n "$window" ]; }
wait_for 30 "the application window" find_window
# No window manager runs here, so give the window the keyboard focus ourselves.
xdotool windowfocus --sync "$window"

shot 01-splash 0.3
shot 02-login 3

click 720 870                       # "V. 2.0.0" fills the test account
shot 03-login-test-account 0.5

click 720 394                       # the help icon
shot 04-support
key Escape
sleep 1

click 720 290                       # "Anmeldung"
wait_for 30 "the sign-in" logged "backend: signed in"
shot 05-home

key Return                          # "Nächste" fetches the next scanned product
wait_for 30 "the product" logged "backend: handed out"
shot 06-product

key Return                          # "Nächste" starts the photo series
shot 07-capture

for photo in 1 2 3 4; do
    key space                       # take the photo
    wait_for 60 "photo $photo" logged "capture: shot $photo,"
    # The answer is on its way; give the application time to decode and show it.
    sleep 2
    if [ "$photo" -eq 1 ]; then
        shot 08-review 0.5
        # Hold the first upload's answer back a little to catch the progress dialog.
        sim_control POST /control/fault '{"service":"storage","delayMs":3000,"count":1}' > /dev/null
        key Return                  # "Weiter" uploads
        shot 09-uploading 1.2
    else
        key Return
    fi
    wait_for 60 "upload $photo" answered_uploads "$photo"
    [ "$photo" -eq 1 ] && shot 10-next-photo 1.5
done
shot 11-home-again 1.5

stored=$(cd "$uploads" && find . -type f -name 'P*.jpg' | sort | tr '\n' ' ')
echo "Uploaded to the simulator: $stored"
for photo in 1 2 3 4; do
    ls "$uploads"/*/P$photo.jpg > /dev/null 2>&1 || fail "P$photo.jpg was not stored"
done

mkdir -p "$OUT_DIR"
rm -f "$OUT_DIR"/*.png
mv "$work"/shots/*.png "$OUT_DIR"/
echo "Saved the pictures in $OUT_DIR"
