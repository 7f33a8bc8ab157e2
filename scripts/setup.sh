#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, then configures and builds.
# Usage: scripts/setup.sh [extra cmake arguments]   (BUILD_DIR picks the build folder,
# EXTRA_PACKAGES names Debian packages a calling script needs on top, BUILD_TARGETS limits
# the build to those targets)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}

mapfile -t packages < <(grep -v '^\s*#' scripts/packages.txt | sed '/^\s*$/d')
read -r -a extra <<< "${EXTRA_PACKAGES:-}"
packages+=("${extra[@]}")
source scripts/lib/packages.sh
install_packages "${packages[@]}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" "$@"
read -r -a targets <<< "${BUILD_TARGETS:-}"
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
cmake --build "$BUILD_DIR" -j "$(nproc)" "${target_args[@]}"
