#!/usr/bin/env bash
# Installs what is needed, builds, starts the service simulator and the application configured
# for it (its hosts, CA and demo account through an installation INI of its own), and stops the
# simulator when the application exits.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
STATE_DIR=${KORVANE_SIM_STATE:-$PWD/.sim-state}

bash scripts/setup.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found. Run the application in a virtual one:" >&2
    echo "    xvfb-run -a -s \"-screen 0 1600x1000x24\" bash scripts/run.sh" >&2
    exit 1
fi

mkdir -p "$STATE_DIR"
chmod 700 "$STATE_DIR"
sim_out="$STATE_DIR/sim.out"
: > "$sim_out"
"$BUILD_DIR/tools/korvane-sim/korvane-sim" serve --state-dir "$STATE_DIR" \
    --backend-port 0 --storage-port 0 --support-port 0 --control-port 0 --capture-port 5000 \
    > "$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT

ready=""
for _ in $(seq 1 600); do
    ready=$(grep -m1 '^KORVANE-SIM READY ' "$sim_out" || true)
    [ -n "$ready" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { echo "The simulator did not start." >&2; exit 1; }
    sleep 0.1
done
[ -n "$ready" ] || { echo "The simulator did not get ready in time." >&2; exit 1; }

field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<< "$ready"; }
ini_value() { sed -n "/^\[$1\]/,/^\[/{s/^$2=//p}" "$(field accountFile)" | head -n1; }

config_dir="$STATE_DIR/xdg/Korvane"
mkdir -p "$config_dir"
umask 077
cat > "$config_dir/korvane-photo.ini" <<INI
[services]
backendHost=localhost:$(field backend)
storageHost=localhost:$(field storage)
uploadHost=localhost:$(field storage)
supportHost=127.0.0.1:$(field support)
storageApiKey=$(ini_value storage apiKey)
extraCaFile=$(field ca)

[testAccount]
userName=$(ini_value demo user)
password=$(ini_value demo password)
INI

echo "Simulator ready; uploads go to $(field outputDir)"
echo "Sign in with the demo account: tap \"V. 2.0.0\" on the login screen, then \"Anmeldung\"."
echo "Scan more products: curl -X POST http://127.0.0.1:$(field control)/control/scan \\"
echo "    -d '{\"user\":\"$(ini_value demo user)\",\"ovp\":\"No\",\"article\":\"A-1\",\"brand\":\"B\",\"lager\":\"L-1\"}'"
XDG_CONFIG_DIRS="$STATE_DIR/xdg" "$BUILD_DIR/src/korvane-photo" "$@"
