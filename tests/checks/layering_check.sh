#!/bin/sh
# Fails when a source file includes a header of a folder above its own. The layers,
# from the bottom: base, platform, devlog, the services (settings, server, bridge),
# ui, shell. tests/, tools/ and bench/ may include any of them.
#
#   layering_check.sh <source root>
#
# tests/checks/layering_exceptions.txt lists includes that are known and on their
# way out, one "<file> <included header>" a line; an entry that no longer occurs fails too,
# so the list can only shrink.
set -eu
root=${1:?usage: layering_check.sh <source root>}
exceptions="$root/tests/checks/layering_exceptions.txt"

rank() {
  case "$1" in
    base) echo 0 ;;
    platform) echo 1 ;;
    devlog) echo 2 ;;
    settings | server | bridge) echo 3 ;;
    ui) echo 4 ;;
    shell) echo 5 ;;
    *) echo "" ;;
  esac
}

found=$(mktemp)
trap 'rm -f "$found"' EXIT
cd "$root"
for folder in base platform devlog settings server bridge ui shell; do
  [ -d "$folder" ] || continue
  own=$(rank "$folder")
  find "$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) | sort | while read -r file; do
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/[^"]*".*/\1 &/p' "$file" |
      while read -r target line; do
        other=$(rank "$target")
        [ -n "$other" ] || continue
        if [ "$other" -gt "$own" ]; then
          header=$(printf '%s\n' "$line" | sed 's/.*"\(.*\)".*/\1/')
          echo "$file $header" >>"$found"
        fi
      done
  done
done

status=0
while read -r file header; do
  if ! grep -qxF "$file $header" "$exceptions" 2>/dev/null; then
    echo "$file includes $header, a header of a higher layer"
    status=1
  fi
done <"$found"
if [ -f "$exceptions" ]; then
  gone=0
  for entry in $(grep -v '^#' "$exceptions" | grep -v '^[[:space:]]*$' | tr ' ' '|'); do
    file=${entry%%|*}
    header=${entry#*|}
    if ! grep -qxF "$file $header" "$found"; then
      echo "$file no longer includes $header: remove it from tests/checks/layering_exceptions.txt"
      gone=1
    fi
  done
  [ "$gone" -eq 0 ] || status=1
fi
[ "$status" -eq 0 ] && echo "every include points down"
exit "$status"
