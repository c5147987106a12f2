#!/usr/bin/env bash
# A long fuzzing campaign for one target, at the lowest priority:
#
#   scripts/fuzz-campaign.sh <target> <seconds> [libFuzzer flags, e.g. -runs=10000000]
#
# Targets: relay_url, bridge_call, registry_model, packed_assets and server
# (tests/fuzz/<target>_fuzzer.cpp). The corpus grows in build/fuzz-campaigns/<target>/
# from run to run; findings land in build/fuzz-campaigns/<target>/corpus.findings/.
# Keep a finding's input as a seed in tests/fuzz/seeds/<target>/ once it is fixed.
set -euo pipefail
if (( $# < 2 )); then
  echo "usage: $0 <target> <seconds> [libFuzzer flags...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
cd "$(dirname "$0")/.."
build=build
if [[ ! -f $build/CMakeCache.txt ]]; then cmake --preset default; fi

build_target=${target}_fuzzer
if [[ $target == server ]]; then build_target=server_fuzzer_build; fi
nice -n 19 cmake --build $build --target "$build_target"
fuzzer=$build/tests/fuzz/${target}_fuzzer seeds=tests/fuzz/seeds/$target
export QUORIN_FUZZ_WEB=$PWD/web
exec nice -n 19 tests/fuzz/run_fuzzer.sh "$fuzzer" "$seeds" "$build/fuzz-campaigns/$target/corpus" "$seconds" "$@"
