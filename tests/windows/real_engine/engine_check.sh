#!/usr/bin/env bash
# Runs the real engine's check under Wine with the host's Chromium behind it: the
# driver (driver.mjs) and a page server on loopback, their ports passed in
# QUORIN_REAL_ENGINE_PORT and QUORIN_PAGES_PORT.
#   engine_check.sh <wine_run.sh> <real_engine_test.exe>
set -uo pipefail
run=$1 program=$2
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d)
driver= pages=
trap '[[ -n $driver ]] && kill "$driver" 2>/dev/null; [[ -n $pages ]] && kill "$pages" 2>/dev/null; wait; rm -rf "$folder"' EXIT

wait_for_port() {  # <file> <pid> <what>
  while [[ ! -s $1 ]]; do
    kill -0 "$2" 2>/dev/null || { echo "engine_check: $3 did not start" >&2; exit 1; }
    sleep 0.05
  done
}
node "$here/driver.mjs" --port-file "$folder/driver-port" &
driver=$!
python3 "$here/page_server.py" "$here/pages" "$folder/pages-port" &
pages=$!
wait_for_port "$folder/driver-port" "$driver" "the driver"
wait_for_port "$folder/pages-port" "$pages" "the page server"
QUORIN_REAL_ENGINE_PORT=$(tr -d '\n' <"$folder/driver-port") QUORIN_PAGES_PORT=$(<"$folder/pages-port") \
  bash "$run" "$program"
