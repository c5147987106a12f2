#!/usr/bin/env bash
# Runs one libFuzzer target for a given time from its seeds, then the checks that run
# over what it wrote (answer scripts through a real JavaScript parser).
#
#   run_fuzzer.sh [--fresh] <fuzzer> <seed-folder> <corpus-folder> <seconds> [libFuzzer flags...]
#
# --fresh empties the corpus folder first (CI); without it the corpus grows from run
# to run (long campaigns). Findings are written beside the corpus, in <corpus>.findings/.
# One input running over 60 s counts as a hang; on a loaded machine the slowest store
# inputs (well under a second alone) have taken over 25 s.
set -euo pipefail
fresh=0
if [[ "${1:-}" == --fresh ]]; then fresh=1; shift; fi
fuzzer=$1 seeds=$2 corpus=$3 seconds=$4
shift 4

if (( fresh )); then rm -rf "$corpus"; fi
mkdir -p "$corpus" "$corpus.findings"
scripts="$corpus.scripts"
rm -rf "$scripts"
mkdir -p "$scripts"

# A dictionary of the target's words, when it has one: <seed-folder>.dict.
dictionary=()
if [[ -f "$seeds.dict" ]]; then dictionary=(-dict="$seeds.dict"); fi

status=0
QUORIN_FUZZ_SCRIPTS="$scripts" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
  "$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$corpus.findings/" "${dictionary[@]}" "$@" "$corpus" "$seeds" || status=$?
if (( status != 0 )); then
  echo "fuzzer failed with status $status; findings in $corpus.findings/" >&2
  exit "$status"
fi

# Targets that produce page scripts leave them here; each must parse as JavaScript.
if compgen -G "$scripts/*" > /dev/null; then
  node=${QUORIN_FUZZ_NODE:-node}
  web=${QUORIN_FUZZ_WEB:-$(dirname "$0")/../../web}
  NODE_PATH="$web/node_modules" "$node" "$(dirname "$0")/check_scripts.mjs" "$web" "$scripts"
fi
