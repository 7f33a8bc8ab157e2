#!/usr/bin/env bash
# Takes docs/screenshots/windows-login.png: the cross-built korvane-photo.exe under Wine with the
# windows platform on a virtual X display, configured as a station is (the INI from the template,
# the CA file under C:\ProgramData\Korvane). Needs the cross-build (build.sh), xvfb, imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=$(cd "${BUILD_DIR:-build-win}" && pwd)
pool=$(mktemp -d "${TMPDIR:-/tmp}/korvane-shot.XXXXXX")
export KORVANE_WINEPREFIX=$pool KORVANE_WINE_SLOT=0
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'WINEPREFIX=$pool/0 wineserver -k 2> /dev/null; kill $xvfb 2> /dev/null; rm -rf "$pool"' EXIT
sleep 2
export DISPLAY=$display
# The first run makes the prefix and its test CA; that CA stands in for the station's.
bash scripts/windows/wine_run.sh "$BUILD_DIR/tests/platform_tst_provider_scope.exe" > /dev/null 2>&1
data=$pool/0/drive_c/ProgramData/Korvane
mkdir -p "$data"
cp "$pool/0/korvane-test-ca/ca.pem" "$data/korvane-ca.pem"
sed 's/^;\([A-Za-z]*=\)/\1/; s|^extraCaFile=.*|extraCaFile=C:\\ProgramData\\Korvane\\korvane-ca.pem|' \
    packaging/korvane-photo.ini.example > "$data/korvane-photo.ini"
bash scripts/windows/wine_run.sh "$BUILD_DIR/src/korvane-photo.exe" &
app=$!
sleep 30
import -window root docs/screenshots/windows-login.png
kill "$app" 2> /dev/null || true
echo "docs/screenshots/windows-login.png"
