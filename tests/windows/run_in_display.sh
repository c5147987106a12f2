#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine on a display of its own: a fresh
# Xvfb with openbox, and the Wine prefix given in QUORIN_WINE_PREFIX (made when it is
# missing). The program's CR LF line ends become LF for CTest. QUORIN_SCREEN_SIZE
# (WIDTHxHEIGHT) sizes the display; 1366x768 unless given.
#   run_in_display.sh <wine> <prefix> <program> [arguments...]
set -uo pipefail
wine=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(dirname "$wine")/wineserver

display_file=$(mktemp)
Xvfb -displayfd 7 -screen 0 "${QUORIN_SCREEN_SIZE:-1366x768}x24" -nolisten tcp 7>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$display_file")
rm -f "$display_file"
openbox >/dev/null 2>&1 &
openbox_pid=$!
cleanup() { kill "$openbox_pid" "$xvfb" 2>/dev/null; }
trap cleanup EXIT

(
  flock 9
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    "$wine" wineboot -i >/dev/null 2>&1
    "$wineserver" -w
  fi
) 9>"$WINEPREFIX.lock"
"$wine" "$@" | tr -d '\r'
