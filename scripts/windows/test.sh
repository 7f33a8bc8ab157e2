#!/usr/bin/env bash
# The Windows leg of CI: cross-builds for Windows x64 (scripts/windows/build.sh, which installs
# what it needs), runs the test suite under Wine in fresh prefixes, headless, then makes the
# installer and checks it (scripts/windows/check_installer.sh). Nonzero when anything failed.
# Usage: scripts/windows/test.sh [extra cmake arguments]   (BUILD_DIR, JOBS as for build.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build-win}
bash scripts/windows/build.sh "$@"

# The prefix is thrown away and made anew by the first test (scripts/windows/wine_run.sh).
prefix=${KORVANE_WINEPREFIX:-$(cd "$BUILD_DIR" && pwd)/wineprefix}
export KORVANE_WINEPREFIX=$prefix
rm -rf "$prefix"
export QT_QPA_PLATFORM=offscreen
# The tests that cannot run under Wine, each with its reason (scripts/windows/wine_exclusions.txt).
excluded=()
while read -r name reason; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    echo "Not run under Wine: $name ($reason)"
    excluded+=("$name")
done < scripts/windows/wine_exclusions.txt
exclude_args=()
if [ ${#excluded[@]} -gt 0 ]; then
    exclude_args=(-E "^($(IFS='|'; echo "${excluded[*]}"))\$")
fi
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${JOBS:-$(nproc)}" "${exclude_args[@]}" ||
    status=$?
# Wine's servers for the prefixes outlive the tests by a few seconds: stop them now.
for slot in "$prefix"/*/; do
    WINEPREFIX=${slot%/} wineserver -k 2> /dev/null || true
done

# The installer, from this build: installed, started and removed under Wine.
SKIP_BUILD=1 BUILD_DIR=$BUILD_DIR bash scripts/windows/check_installer.sh || status=1
exit "$status"
