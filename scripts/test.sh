#!/usr/bin/env bash
# Installs what is needed, builds (Debug, with AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs the whole test suite headless.
# The libraries are compiled in batches (a unity build): a fresh build takes far less time.
# Usage: scripts/test.sh [extra cmake arguments]   (BUILD_DIR picks the build folder;
# -DKORVANE_SANITIZE=OFF builds without the sanitizers, -DKORVANE_UNITY_BUILD=OFF file by file)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# Line tables (-g1) are all a sanitizer report needs to name file and line, and they compile
# about a fifth faster than full debug information; configure with -DCMAKE_CXX_FLAGS_DEBUG=-g
# for a debugger.
bash scripts/setup.sh -DKORVANE_SANITIZE=ON -DKORVANE_UNITY_BUILD=ON -DCMAKE_CXX_FLAGS_DEBUG=-g1 "$@"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/.ci/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Most tests wait on peers and timers rather than compute: two per core keep the cores busy.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(($(nproc) * 2))"
