#!/usr/bin/env bash
# Runs the WinHTTP check under Wine against a real TLS server on loopback
# (tls_folder_server.py with the gateway certificate of the test authority).
#   https_check.sh <wine_run.sh> <https_check.exe> <pki folder>
set -uo pipefail
run=$1 program=$2 pki=$3
here=$(dirname "$0")
folder=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$folder"' EXIT
mkdir "$folder/files"
printf hello >"$folder/files/hello.txt"
head -c 200000 /dev/zero | tr '\0' a >"$folder/files/big.txt"

python3 "$here/tls_folder_server.py" "$folder/files" "$pki/gateway.pem" "$pki/gateway.key" "$folder/port" &
server=$!
while [[ ! -s $folder/port ]]; do
  kill -0 "$server" 2>/dev/null || { echo "https_check: the TLS test server did not start" >&2; exit 1; }
  sleep 0.05
done
QUORIN_TLS_PORT=$(<"$folder/port") QUORIN_TEST_PKI=$pki bash "$run" "$program"
