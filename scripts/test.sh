#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the whole suite (end-to-end
# tests start their own Xvfb display), then the Windows program cross-built with
# MinGW-w64 and its tests under Wine. Each build's CTest summaries are the last lines.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
failed=0

# Every test but the end-to-end ones runs once: a failure is a failure. GUI tests
# under Xvfb (label e2e) can miss a deadline on a busy machine, so only they are run
# again, up to three times in all, before they count as failed.
run_suite() {
  local preset=$1 timeout=$2
  ctest --preset "$preset" -j "$jobs" --timeout "$timeout" -LE e2e || failed=1
  ctest --preset "$preset" -j "$jobs" --timeout "$timeout" -L e2e --no-tests=ignore \
    --repeat until-pass:3 || failed=1
}

cmake --preset asan
cmake --build --preset asan -j "$jobs"
run_suite asan 600

cmake --preset default
cmake --build --preset default -j "$jobs"
run_suite default 900

# The Windows program, cross-built with MinGW-w64 and tested under Wine.
cmake --preset windows
cmake --build --preset windows -j "$jobs"
run_suite windows 600
exit "$failed"
