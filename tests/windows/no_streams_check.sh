#!/usr/bin/env bash
# The Windows program links none of the C++ stream and locale machinery: one stream
# anywhere pulls in every locale facet of the static C++ library (about 650 KB of
# the stripped exe). Read system files with the system's calls instead.
#   no_streams_check.sh <nm> <program>
set -uo pipefail
nm=$1 program=$2
found=$("$nm" -C "$program" | grep -E 'std::(basic_ios|locale::classic|basic_[io]?fstream|basic_[io]?stringstream)' | head -5)
if [[ -n $found ]]; then
  echo "the program links C++ streams:"
  echo "$found"
  exit 1
fi
echo "no C++ streams linked"
