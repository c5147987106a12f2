#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev zlib1g-dev libjpeg62-turbo-dev
  libsqlite3-dev sqlite3 nlohmann-json3-dev libssl-dev openssl
  googletest libgtest-dev clang libclang-rt-14-dev
  xvfb xauth openbox xdotool x11-utils webkit2gtk-driver imagemagick fonts-noto-color-emoji weston
  dbus python3-pyatspi at-spi2-core
  fonts-open-sans adwaita-icon-theme
  chromium curl nginx-light wrk
  dpkg-dev fakeroot lintian desktop-file-utils appstream librsvg2-bin man-db
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis osslsigncode unzip
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
# Node.js may come from another packaging that bundles npm; take Debian's only when absent.
command -v npm >/dev/null || missing+=(nodejs npm)
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f web/package-lock.json ]]; then
  npm ci --prefix web --no-audit --no-fund --loglevel=error
fi

# The WebView2 SDK of the Windows program, from the NuGet registry, its digest pinned.
scripts/fetch-webview2-sdk.sh
