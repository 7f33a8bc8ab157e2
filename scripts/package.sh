#!/usr/bin/env bash
# Installs what is needed, builds the application as shipped (RelWithDebInfo, stripped in the
# package) and makes its Debian package with CPack (the contents are in
# cmake/KorvanePackaging.cmake). Prints the package's path last.
# Usage: scripts/package.sh   (BUILD_DIR picks the build folder: build-release by default,
# shared with scripts/run.sh and scripts/bench.sh; check the package with scripts/check_package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}

BUILD_DIR="$BUILD_DIR" BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="korvane-photo" bash scripts/setup.sh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
deb="$BUILD_DIR/korvane-photo_${version}_$(dpkg --print-architecture).deb"
rm -f "$BUILD_DIR"/korvane-photo_*.deb
# cpack installs what is built and builds nothing itself: the line above built the binary.
(cd "$BUILD_DIR" && cpack -G DEB)
[ -f "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }
realpath "$deb"
