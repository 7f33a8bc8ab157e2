#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in their own build folder and runs each for
# a bounded time, starting from its seeds in fuzz/corpus/<target>/. Fails when any target
# reports a finding; the input that caused it is kept under <build folder>/findings/<target>/.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 60; FUZZ_TARGETS names the targets
# to run, all by default; FUZZ_JOBS how many run at once, one per core by default; BUILD_DIR
# picks the build folder, build-fuzz by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
export BUILD_DIR=${BUILD_DIR:-build-fuzz}

# A debug build, for Qt's and our assertions, at -O1 so the fuzzers run at a useful speed.
CC=clang CXX=clang++ EXTRA_PACKAGES="${EXTRA_PACKAGES:-} clang libclang-rt-14-dev" \
    BUILD_TYPE=Debug BUILD_TARGETS=fuzzers bash scripts/setup.sh \
    -DKORVANE_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_SIM=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export LSAN_OPTIONS="suppressions=$PWD/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One target per core at a time: each fuzzer is single-threaded.
jobs=${FUZZ_JOBS:-$(nproc)}
run_target() {
    local target=$1
    # New inputs go to the build folder's corpus; the committed seeds are only read.
    local corpus="$BUILD_DIR/corpus/$target" findings="$BUILD_DIR/findings/$target"
    local log="$BUILD_DIR/$target.log" result=ok
    mkdir -p "$corpus" "$findings"
    if ! "$BUILD_DIR/fuzz/$target" "$corpus" "fuzz/corpus/$target" -max_total_time="$seconds" \
        -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
        >"$log" 2>&1; then
        result=FINDING
        tail -n 60 "$log"
    fi
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: $result, ${runs:-?} runs in ${seconds} s (log: $log)"
    [ "$result" = ok ]
}

targets=()
for source in fuzz/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $target "* ]]; then
        continue
    fi
    targets+=("$target")
done
passed=0
failed=0
pids=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
    # Wait for the oldest job when every core is busy.
    if [ ${#pids[@]} -ge "$jobs" ]; then
        if wait "${pids[0]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    if wait "$pid"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
