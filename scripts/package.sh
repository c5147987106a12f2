#!/usr/bin/env bash
# Installs the dependencies, builds, and makes the Debian package
# build/quorin_<version>_<arch>.deb (install it with: apt-get install ./build/quorin_*.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target package
ls build/quorin_*.deb
