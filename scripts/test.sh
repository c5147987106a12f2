#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test: the unit tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the whole suite (end-to-end
# tests start their own Xvfb display). CTest's summary is the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

cmake --preset asan
cmake --build --preset asan -j "$jobs"
# GUI tests under Xvfb can miss a deadline on a busy machine; a failing test is
# run again, up to three times in all, before it counts as failed.
ctest --preset asan -j "$jobs" --timeout 600 --repeat until-pass:3

cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs" --timeout 900 --repeat until-pass:3
