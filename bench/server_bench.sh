#!/usr/bin/env bash
# Loopback load on the asset server and, in the same run, on nginx with one worker
# process serving the same gzip streams through gzip_static. Same request mix for
# both: the eleven files in turn, session cookie set, gzip accepted, a new connection
# per request, 1 and 10 concurrent clients. Servers on one core, wrk on another.
# Prints requests per second and p50/p99 latency, and our ratios against nginx. The
# two servers take turns, several rounds of short runs, and each figure is the median
# of its rounds, so that a drift of the machine during the run touches both alike.
#   server_bench.sh <server_harness> <web root> [seconds per run] [rounds]
set -euo pipefail
harness=$1
root=$2
seconds=${3:-4}
rounds=${4:-5}
# The cores may be chosen (SERVER_CORE, CLIENT_CORE) to keep away from other work.
server_core=${SERVER_CORE:-0}
client_core=${CLIENT_CORE:-1}
[[ $(nproc) -ge 2 ]] || client_core=$server_core
# Both servers and the load generator at the same raised priority (when allowed), so
# other work on the machine disturbs the comparison less.
boost=""
nice -n -10 true 2>/dev/null && boost="nice -n -10"

for tool in wrk nginx taskset curl; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quorin-server-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

names=(desktop.ini index.html css/style.css fonts/samim.ttf imgs/logo.png js/app.js js/db.js js/corvane.js
       js/seed.js js/sms.js lib/chart.min.js)

# Our server, as start-up runs it, developer log off.
token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n' | tr a-f A-F)
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" $boost taskset -c $server_core "$harness" "$token" --quiet >"$work/url" &
pids+=($!)
our_pids=$!
for _ in $(seq 100); do [[ -s "$work/url" ]] && break; sleep 0.1; done
ours=$(head -n 1 "$work/url")
ours=${ours%/index.html}

# nginx on the same gzip streams (and the plain files beside them).
"$harness" --dump-gz "$work/www"
for name in "${names[@]}"; do cp "$root/$name" "$work/www/$name"; done
chmod -R a+rX "$work"  # the nginx worker runs as an unprivileged user
nginx_port=$((20000 + RANDOM % 10000))
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 0;
  gzip_static on;
  types {
    text/html html; text/css css; application/javascript js; image/png png;
    application/x-font-ttf ttf; application/octet-stream ini;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
$boost taskset -c $server_core nginx -c "$work/nginx.conf" -e "$work/nginx/error.log" &
pids+=($!)
theirs="http://127.0.0.1:$nginx_port"
for _ in $(seq 100); do curl -s -o /dev/null "$theirs/index.html" && break; sleep 0.1; done
their_pids="$(cat "$work/nginx/nginx.pid") $(pgrep -P "$(cat "$work/nginx/nginx.pid")" | tr '\n' ' ')"

# Both must serve the same bytes, gzip-encoded, for every request of the mix.
for name in "${names[@]}"; do
  for base in "$ours" "$theirs"; do
    encoding=$(curl -s -D - -o "$work/got" -H "Accept-Encoding: gzip" -b "session_token=$token" "$base/$name" |
               tr -d '\r' | awk -F': ' 'tolower($1) == "content-encoding" { print $2 }')
    [[ "$encoding" == gzip ]] || { echo "$base/$name is not served gzip-encoded" >&2; exit 1; }
    cmp -s "$work/got" "$work/www/$name.gz" || { echo "$base/$name differs from the packed gzip" >&2; exit 1; }
  done
done

{
  echo "local paths = {"
  for name in "${names[@]}"; do echo "  \"/$name\","; done
  echo "}"
  cat <<'LUA'
local next = 0
request = function()
  next = next % #paths + 1
  return wrk.format("GET", paths[next])
end
LUA
} >"$work/mix.lua"

# Microseconds from wrk's "123.45us", "1.20ms" or "1.00s".
to_us() {
  awk -v t="$1" 'BEGIN {
    v = t + 0
    if (t ~ /us$/) print v; else if (t ~ /ms$/) print v * 1000; else if (t ~ /s$/) print v * 1000000; else print v
  }'
}

# CPU time the processes have used, in nanoseconds (every thread). Unlike the wall
# clock, it is hardly changed by other work on a busy machine.
cpu_ns() {
  local total=0 pid task
  for pid in "$@"; do
    for task in /proc/"$pid"/task/*/schedstat; do total=$((total + $(cut -d' ' -f1 "$task"))); done
  done
  echo "$total"
}

# The busy share of a core between two readings of /proc/stat, in percent: which side
# (server or load generator) bounds a run.
core_ticks() { awk -v c="cpu$1" '$1 == c { busy = 0; for (i = 2; i <= NF; i++) if (i != 5 && i != 6) busy += $i; print busy, busy + $5 + $6 }' /proc/stat; }
busy_percent() {  # busy_percent <ticks before> <ticks after>
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); t = y[2] - x[2]; printf "%.0f", (t > 0 ? 100 * (y[1] - x[1]) / t : 0) }'
}

run() {  # run <base> <clients> <pids> -> "req/s p50_us p99_us cpu_us_per_request server% client% errors"
  local before server_before client_before
  before=$(cpu_ns $3)
  server_before=$(core_ticks $server_core)
  client_before=$(core_ticks $client_core)
  $boost taskset -c $client_core wrk -t1 -c"$2" -d"${seconds}s" --latency -s "$work/mix.lua" \
    -H "Connection: close" -H "Accept-Encoding: gzip" -H "Cookie: session_token=$token" "$1/" >"$work/wrk.txt"
  local rps p50 p99 errors used requests
  used=$(( $(cpu_ns $3) - before ))
  local server_busy client_busy
  server_busy=$(busy_percent "$server_before" "$(core_ticks $server_core)")
  client_busy=$(busy_percent "$client_before" "$(core_ticks $client_core)")
  requests=$(awk '/requests in/ { print $1 }' "$work/wrk.txt")
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk.txt")
  p50=$(to_us "$(awk '$1 == "50%" { print $2 }' "$work/wrk.txt")")
  p99=$(to_us "$(awk '$1 == "99%" { print $2 }' "$work/wrk.txt")")
  errors=$(awk '/Non-2xx|Socket errors/ { $1 = $1; printf "%s; ", $0 }' "$work/wrk.txt")
  echo "$rps $p50 $p99 $(awk -v u="$used" -v r="$requests" 'BEGIN { printf "%.1f", u / 1000 / r }') $server_busy $client_busy ${errors:-none}"
}

median() {  # median <numbers...>
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs both servers in turn for the rounds; prints "req/s p50 p99 cpu errors" of the
# medians for one of them (ours or theirs).
measure() {  # measure <clients>
  local round ours_runs=() theirs_runs=()
  for ((round = 0; round < rounds; round++)); do
    ours_runs+=("$(run "$ours" "$1" "$our_pids")")
    theirs_runs+=("$(run "$theirs" "$1" "$their_pids")")
  done
  summarise "${ours_runs[@]}" >"$work/ours.txt"
  summarise "${theirs_runs[@]}" >"$work/theirs.txt"
}

summarise() {  # summarise <run lines...> -> medians, and the errors of every round
  local column values errors
  for column in 1 2 3 4 5 6; do
    mapfile -t values < <(printf '%s\n' "$@" | awk -v c="$column" '{ print $c }')
    printf '%s ' "$(median "${values[@]}")"
  done
  errors=$(printf '%s\n' "$@" | cut -d' ' -f7- | { grep -v '^none$' || true; } | sort -u | tr '\n' ' ')
  echo "${errors:-none}"
}

echo "asset server vs nginx (1 worker, gzip_static): 11 files in turn, cookie, gzip, new connection per request"
echo "servers on core $server_core, wrk on core $client_core; $rounds rounds of ${seconds}s per server, taking turns; medians"
echo "busy: the share of the server's core and of the load generator's core during the runs"
printf "%-8s %-7s %12s %10s %10s %12s %12s  %s\n" clients server "req/s" "p50 us" "p99 us" "cpu us/req" "busy srv/wrk" errors
for clients in 1 10; do
  measure "$clients"
  read -r our_rps our_p50 our_p99 our_cpu our_server our_client our_errors <"$work/ours.txt"
  read -r their_rps their_p50 their_p99 their_cpu their_server their_client their_errors <"$work/theirs.txt"
  printf "%-8s %-7s %12.0f %10.0f %10.0f %12.1f %8s%%/%s%%  %s\n" "$clients" quorin "$our_rps" "$our_p50" "$our_p99" "$our_cpu" \
    "$our_server" "$our_client" "$our_errors"
  printf "%-8s %-7s %12.0f %10.0f %10.0f %12.1f %8s%%/%s%%  %s\n" "$clients" nginx "$their_rps" "$their_p50" "$their_p99" "$their_cpu" \
    "$their_server" "$their_client" "$their_errors"
  awk -v c="$clients" -v a="$our_rps" -v b="$their_rps" -v p="$our_p99" -v q="$their_p99" -v m="$our_p50" -v n="$their_p50" \
      -v x="$our_cpu" -v y="$their_cpu" \
    'BEGIN { printf "%-8s ratio   throughput %.2fx nginx, p50 %.2fx, p99 %.2fx, cpu per request %.2fx (below 1 is faster)\n", c, a / b, m / n, p / q, x / y }'
done
