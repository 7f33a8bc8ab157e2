#!/usr/bin/env bash
# Installs what is needed, builds the photo path benchmark in the shipped configuration
# (RelWithDebInfo, the folder scripts/run.sh uses) and runs it.
# Usage: scripts/bench.sh [korvane-bench options]   (--smoke for a quick check, --help for all;
# BUILD_DIR picks the build folder, build-release by default)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-release}

EXTRA_PACKAGES="libturbojpeg0-dev curl ${EXTRA_PACKAGES:-}" BUILD_DIR="$BUILD_DIR" \
    BUILD_TYPE=RelWithDebInfo BUILD_TARGETS="korvane-bench" bash scripts/setup.sh

# Offscreen unless told otherwise: the same drawing path on every machine, no windows popping up.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD_DIR/bench/korvane-bench" "$@"
