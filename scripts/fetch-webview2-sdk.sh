#!/usr/bin/env bash
# Fetches the WebView2 SDK package named in cmake/webview2/sdk.txt from the NuGet
# registry over HTTPS, checks its SHA-256 against the pinned one and unpacks it into
# .cache/webview2/<version>/ of the source tree (or the folder given as $1). Nothing
# is unpacked from an archive whose digest differs. Does nothing when it is there.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
read -r _ version < <(grep '^version ' "$source_dir/cmake/webview2/sdk.txt")
read -r _ digest < <(grep '^sha256 ' "$source_dir/cmake/webview2/sdk.txt")
target=${1:-$source_dir/.cache/webview2/$version}
[[ -f $target/build/native/include/WebView2.h ]] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
address="https://api.nuget.org/v3-flatcontainer/microsoft.web.webview2/$version/microsoft.web.webview2.$version.nupkg"
echo "Fetching the WebView2 SDK $version from $address"
curl --fail --silent --show-error --location --proto '=https' --retry 3 -o "$work/sdk.nupkg" "$address"
if ! echo "$digest  $work/sdk.nupkg" | sha256sum --check --quiet --strict; then
  echo "The WebView2 SDK archive's SHA-256 is not the pinned $digest: not used" >&2
  exit 1
fi
unzip -q "$work/sdk.nupkg" -d "$work/unpacked"
mkdir -p "$(dirname "$target")"
rm -rf "$target"
mv "$work/unpacked" "$target"
