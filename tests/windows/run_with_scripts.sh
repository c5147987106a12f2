#!/usr/bin/env bash
# Runs a command beside the stand-in web view's script engine: Node.js with
# stand_in_scripts.js on a loopback port, handed to the command (and the Windows
# programs it starts under Wine, which share the host's loopback) in
# QUORIN_STAND_IN_SCRIPTS.
#   run_with_scripts.sh <node> <stand_in_scripts.js> <command> [arguments...]
set -uo pipefail
node=$1 scripts=$2
shift 2
port_file=$(mktemp)
rm -f "$port_file"
"$node" "$scripts" "$port_file" &
engine=$!
trap 'kill "$engine" 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 200); do [[ -s $port_file ]] && break; sleep 0.05; done
if [[ ! -s $port_file ]]; then
  echo "the stand-in's script engine did not start" >&2
  exit 1
fi
QUORIN_STAND_IN_SCRIPTS=$(cat "$port_file") "$@"
