# Shared by the server checks: starts the harness in a fresh folder (its developer
# log lands there) with a fresh settings store and a random token.
#   start_server <harness>   sets work, token, url, base, log, server_pid
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

stop_server() {
  if [[ -n "${server_pid:-}" ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  [[ -n "${work:-}" ]] && rm -rf "$work"
}

start_server() {
  work=$(mktemp -d /tmp/quorin-server-check-XXXXXX)
  trap stop_server EXIT
  mkdir -p "$work/config"
  cp "$1" "$work/server_harness"
  token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
  XDG_CONFIG_HOME="$work/config" "$work/server_harness" "$token" >"$work/url" 2>"$work/stderr" &
  server_pid=$!
  for _ in $(seq 200); do
    [[ -s "$work/url" ]] && break
    kill -0 "$server_pid" 2>/dev/null || fail "the server ended: $(cat "$work/stderr")"
    sleep 0.1
  done
  url=$(head -n 1 "$work/url")
  [[ "$url" == http://127.0.0.1:*/index.html ]] || fail "no start address: '$url'"
  base=${url%/index.html}
  log="$work/Log.txt"
}
