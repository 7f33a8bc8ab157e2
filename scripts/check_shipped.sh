#!/usr/bin/env bash
# The shipped configuration (RelWithDebInfo, optimised, unity build) checked on what it ships:
# builds the programs, the benchmarks and the end-to-end tests that drive the real application
# through the whole workflow, and runs those (the benchmarks in their smoke mode). The full
# suite runs in scripts/test.sh, built with the sanitizers.
# Usage: scripts/check_shipped.sh   (BUILD_DIR picks the build folder, build-release by default)
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR=${BUILD_DIR:-build-release}
tests="sim_tst_app_against_simulator screens_tst_main_road"
BUILD_TYPE=RelWithDebInfo \
    BUILD_TARGETS="korvane-photo korvane-sim korvane-capture korvane-bench korvane-capture-bench $tests" \
    bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
pattern="^(bench_smoke|capture_bench_smoke|${tests// /|})$"
# A renamed test would otherwise drop out of this leg without a word.
for name in bench_smoke capture_bench_smoke $tests; do
    ctest --test-dir "$BUILD_DIR" -N -R "^$name\$" | grep -q '^Total Tests: 1$' ||
        { echo "check_shipped: no test named $name" >&2; exit 1; }
done
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" -R "$pattern"
