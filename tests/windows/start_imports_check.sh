#!/usr/bin/env bash
# The libraries that the program needs only after its first window (the relay's
# WinHTTP and CRYPT32, the server's Winsock, the common controls) are not among the
# imports that the system loads at every start: they are imported on first use
# (platform/CMakeLists.txt), and loaded from the system's folder then.
#   start_imports_check.sh <objdump> <program>
set -uo pipefail
objdump=$1 program=$2
imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
if [[ -z $imports ]]; then
  echo "no import table read from $program"
  exit 1
fi
status=0
for late in winhttp.dll crypt32.dll ws2_32.dll comctl32.dll; do
  if grep -qx "$late" <<<"$imports"; then
    echo "imported at start: $late"
    status=1
  fi
done
echo "imported at start:" $imports
exit $status
