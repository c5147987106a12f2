#!/usr/bin/env bash
# Installs the dependencies, builds and runs the shell. Extra arguments are the
# shell's own switches (for example: scripts/run.sh /?).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
exec ./build/quorin "$@"
