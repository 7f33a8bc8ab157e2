#!/usr/bin/env bash
# Installs what is needed, builds, starts the service simulator and the application configured
# for it (its hosts, CA and demo account through an installation INI of its own), and stops the
# simulator when the application exits.
# Usage: scripts/run.sh [--camera fake] [application arguments]
#   --camera fake: photos come from korvane-capture with Aravis's fake camera instead of the
#   simulator's capture service.
set -euo pipefail
cd "$(dirname "$0")/.."
# The build that ships (optimised, debug info kept for crash reports); tests use their own.
BUILD_DIR=${BUILD_DIR:-build-release}
STATE_DIR=${KORVANE_SIM_STATE:-$PWD/.sim-state}
source scripts/lib/simulator.sh

camera=sim
if [ "${1:-}" = "--camera" ]; then
    camera=${2:-}
    shift 2 || { echo "--camera needs a value: fake" >&2; exit 2; }
    [ "$camera" = "fake" ] || { echo "--camera: only \"fake\" is known" >&2; exit 2; }
fi

# The application and the simulator only; the test suite is built by scripts/test.sh.
targets="korvane-photo korvane-sim"
[ "$camera" = "sim" ] || targets="$targets korvane-capture"
BUILD_DIR="$BUILD_DIR" BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="$targets" bash scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found. For a scripted run without a screen, start it in a virtual one" >&2
    echo "(nobody sees that window; scripts/screenshots.sh shows how to drive and capture it):" >&2
    echo "    xvfb-run -a -s \"-screen 0 1600x1000x24\" bash scripts/run.sh" >&2
    exit 1
fi

CAPTURE_PID=""
stop_all() {
    [ -z "$CAPTURE_PID" ] || { kill "$CAPTURE_PID" 2>/dev/null || true; wait "$CAPTURE_PID" 2>/dev/null || true; }
    stop_simulator
}
trap stop_all EXIT
if [ "$camera" = "fake" ]; then
    # korvane-capture takes port 5000, where the application looks for its capture service.
    SIM_CAPTURE_PORT=0 start_simulator "$STATE_DIR"
    mkdir -p "$STATE_DIR/capture"
    printf '[camera]\ndeviceId=Fake_1\npixelFormat=BayerRG8\nregionWidth=1600\nregionHeight=1200\n' \
        > "$STATE_DIR/capture/korvane-capture.ini"
    "$BUILD_DIR/tools/korvane-capture/korvane-capture" --fake-camera \
        --config "$STATE_DIR/capture/korvane-capture.ini" &
    CAPTURE_PID=$!
    echo "Photos come from korvane-capture with the fake camera: http://127.0.0.1:5000/health"
else
    start_simulator "$STATE_DIR"
fi

echo "Simulator ready; uploads go to $(sim_field outputDir)"
echo "Sign in with the demo account: tap \"V. 2.0.0\" on the login screen, then \"Anmeldung\"."
echo "Control endpoint: http://127.0.0.1:$(sim_field control) (see tools/korvane-sim/README.md)"
echo "Scan more products: $BUILD_DIR/tools/korvane-sim/korvane-sim scan --state-dir \"$STATE_DIR\" \\"
echo "    --control-port $(sim_field control) --user $(sim_account demo user) --ovp No --article A-1 --brand B --lager L-1"
XDG_CONFIG_DIRS="$SIM_XDG_DIRS" "$BUILD_DIR/src/korvane-photo" "$@"
