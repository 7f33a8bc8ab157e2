#!/usr/bin/env bash
# Installs what is needed, builds, starts the service simulator and the application configured
# for it (its hosts, CA and demo account through an installation INI of its own), and stops the
# simulator when the application exits.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
STATE_DIR=${KORVANE_SIM_STATE:-$PWD/.sim-state}
source scripts/lib/simulator.sh

# The application and the simulator only; the test suite is built by scripts/test.sh.
BUILD_TARGETS="korvane-photo korvane-sim" bash scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found. Run the application in a virtual one:" >&2
    echo "    xvfb-run -a -s \"-screen 0 1600x1000x24\" bash scripts/run.sh" >&2
    exit 1
fi

trap stop_simulator EXIT
start_simulator "$STATE_DIR"

echo "Simulator ready; uploads go to $(sim_field outputDir)"
echo "Sign in with the demo account: tap \"V. 2.0.0\" on the login screen, then \"Anmeldung\"."
echo "Control endpoint: http://127.0.0.1:$(sim_field control) (see tools/korvane-sim/README.md)"
echo "Scan more products: $BUILD_DIR/tools/korvane-sim/korvane-sim scan --state-dir \"$STATE_DIR\" \\"
echo "    --control-port $(sim_field control) --user $(sim_account demo user) --ovp No --article A-1 --brand B --lager L-1"
XDG_CONFIG_DIRS="$SIM_XDG_DIRS" "$BUILD_DIR/src/korvane-photo" "$@"
