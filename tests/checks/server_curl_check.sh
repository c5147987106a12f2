#!/usr/bin/env bash
# curl --compressed with the session cookie gets every packed file back exactly as
# its source; without the cookie it is refused; the log never shows the token.
#   server_curl_check.sh <server_harness> <web root>
source "$(dirname "$0")/server_check_common.sh"
harness=$1
root=$2
start_server "$harness"

names=(index.html desktop.ini css/style.css fonts/samim.ttf imgs/logo.png js/app.js js/db.js
       js/corvane.js js/seed.js js/sms.js lib/chart.min.js supperadministrator.html)
jar="$work/cookies"
mkdir -p "$work/got"
code=$(curl -sS --compressed -c "$jar" -o "$work/got/start.html" -w '%{http_code}' "$url?ver=2.0.0.0&exe=quorin&token=$token")
[[ "$code" == 200 ]] || fail "start page: $code"
cmp -s "$work/got/start.html" "$root/index.html" || fail "start page differs from its source"
grep -q "session_token" "$jar" || fail "no session cookie was set"

for name in "${names[@]}"; do
  mkdir -p "$work/got/$(dirname "$name")"
  code=$(curl -sS --compressed -b "$jar" -o "$work/got/$name" -w '%{http_code}' "$base/$name")
  [[ "$code" == 200 ]] || fail "$name: $code"
  cmp -s "$work/got/$name" "$root/$name" || fail "$name differs from its source"
  echo "ok $name ($(stat -c %s "$root/$name") bytes)"
done

code=$(curl -sS -o /dev/null -w '%{http_code}' "$base/js/app.js?token=$token")
[[ "$code" == 403 ]] || fail "a script with the token only in its query: $code"

[[ -s "$log" ]] || fail "no developer log"
grep -q "Cookie: session_token=\*\{32\}" "$log" || fail "the log does not show the masked cookie"
grep -q "token=\*\{32\}" "$log" || fail "the log does not show the masked query token"
if grep -q "$token" "$log"; then fail "the log shows the session token"; fi
echo "curl check passed: ${#names[@]} files byte-identical through the cookie"
