#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite headless.
# Usage: scripts/test.sh [extra cmake arguments]   (BUILD_DIR picks the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
bash scripts/setup.sh "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
