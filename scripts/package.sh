#!/usr/bin/env bash
# Installs what is needed, builds the programs as shipped (RelWithDebInfo, stripped in the
# packages) and makes their Debian packages with CPack (the contents are in
# cmake/KorvanePackaging.cmake): korvane-photo, the application, and korvane-capture, the camera
# capture service. Prints the packages' paths last, one a line.
# Usage: scripts/package.sh   (BUILD_DIR picks the build folder: build-release by default,
# shared with scripts/run.sh and scripts/bench.sh; check the packages with scripts/check_package.sh,
# which needs lintian, installed here)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}

BUILD_DIR="$BUILD_DIR" BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="korvane-photo korvane-capture" \
    EXTRA_PACKAGES="${EXTRA_PACKAGES:-} lintian" bash scripts/setup.sh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
arch=$(dpkg --print-architecture)
packages=(korvane-photo korvane-capture)
for package in "${packages[@]}"; do
    rm -f "$BUILD_DIR/${package}"_*.deb
done
# cpack installs what is built and builds nothing itself: the line above built the binaries.
(cd "$BUILD_DIR" && cpack -G DEB)
for package in "${packages[@]}"; do
    deb="$BUILD_DIR/${package}_${version}_${arch}.deb"
    [ -f "$deb" ] || { echo "package: $deb was not made" >&2; exit 1; }
done
for package in "${packages[@]}"; do
    realpath "$BUILD_DIR/${package}_${version}_${arch}.deb"
done
