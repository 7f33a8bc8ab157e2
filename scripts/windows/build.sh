#!/usr/bin/env bash
# Cross-builds the Windows x64 application (korvane-photo.exe) and the test programs that need
# only Qt's base modules into build-win/, with MinGW-w64 and the Qt 6.4.2 for MinGW found in
# ../shared/toolchains (beside the repository; KORVANE_TOOLCHAINS names another folder).
# Usage: scripts/windows/build.sh [extra cmake arguments]
#   BUILD_DIR (build-win), BUILD_TYPE (Release), BUILD_TARGETS (all), JOBS (the cores)
# Release is built at -O2, as the Linux package is: GCC 12 at -O3 warns about bounds it cannot
# prove in std::string's inlined copies, and warnings fail the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-build-win}
TOOLCHAINS=${KORVANE_TOOLCHAINS:-$ROOT/../shared/toolchains}
QT_ARCHIVE=$TOOLCHAINS/qt6.4.2-mingw64.tar.xz

packages=(g++-mingw-w64-x86-64-posix wine64 wine nsis libboost-json1.81-dev cmake ninja-build
    qt6-base-dev xz-utils openssl fonts-dejavu-core xvfb xauth)
source scripts/lib/packages.sh
install_packages "${packages[@]}"

if [ ! -f "$QT_ARCHIVE" ]; then
    echo "The Qt for MinGW is missing: $QT_ARCHIVE" >&2
    exit 1
fi
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
QT_DIR=$BUILD_DIR/qt6.4.2-mingw64
# Unpacked again when the archive changes.
stamp=$BUILD_DIR/qt6.4.2-mingw64.unpacked
if [ ! -f "$stamp" ] || [ "$QT_ARCHIVE" -nt "$stamp" ]; then
    rm -rf "$QT_DIR"
    tar xJf "$QT_ARCHIVE" -C "$BUILD_DIR"
    touch "$stamp"
fi

# Boost.JSON is compiled from its headers; only boost/ goes on the target's include path.
mkdir -p "$BUILD_DIR/boost-include"
ln -sfn /usr/include/boost "$BUILD_DIR/boost-include/boost"

cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DKORVANE_QT_MINGW_DIR="$QT_DIR" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DKORVANE_BOOST_JSON_HEADER_ONLY=ON -DKORVANE_BOOST_INCLUDE_DIR="$BUILD_DIR/boost-include" \
    -DKORVANE_BUILD_SIM=OFF -DKORVANE_BUILD_CAPTURE=OFF -DKORVANE_BUILD_BENCH=OFF \
    "$@"
read -r -a targets <<< "${BUILD_TARGETS:-}"
target_args=()
[ ${#targets[@]} -eq 0 ] || target_args=(--target "${targets[@]}")
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" "${target_args[@]}"

# The TLS relay the Wine test run starts beside each test (scripts/windows/wine_run.sh): a Linux
# program, built with the host's Qt.
if [ -z "${BUILD_TARGETS:-}" ]; then
    cmake -S scripts/windows/tls_relay -B "$BUILD_DIR/tls-relay" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$BUILD_DIR/tls-relay" -j "${JOBS:-$(nproc)}"
fi
