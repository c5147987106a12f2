#!/usr/bin/env bash
# A headless Chromium loads the start page through the server with the token in its
# address; every sub-resource it asks for must carry the session cookie (in the log
# the token shows masked), so none is refused.
#   server_browser_check.sh <server_harness> <chromium>
source "$(dirname "$0")/server_check_common.sh"
harness=$1
chromium=$2
start_server "$harness"

timeout 90 "$chromium" --headless --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --no-first-run --user-data-dir="$work/profile" \
  --virtual-time-budget=5000 --dump-dom "$url?ver=2.0.0.0&exe=quorin&token=$token" \
  >"$work/dom.html" 2>"$work/chromium.log" || fail "chromium: $(tail -n 5 "$work/chromium.log")"
grep -q 'id="app"' "$work/dom.html" || fail "the page did not load"

# One request per log entry: its first line, and whether it carried the masked cookie.
awk -v masked="session_token=********************************" '
  /^(GET|POST|HEAD) / { if (request != "") print request "\t" cookie; request = $2; cookie = "no-cookie" }
  index($0, "Cookie: ") == 1 && index($0, masked) { cookie = "cookie" }
  END { if (request != "") print request "\t" cookie }
' "$log" >"$work/requests"
cat "$work/requests"
for name in css/style.css fonts/samim.ttf imgs/logo.png lib/chart.min.js js/corvane.js js/db.js js/sms.js \
            js/seed.js js/app.js; do
  grep -q "^/$name	cookie$" "$work/requests" || fail "/$name was not asked for with the session cookie"
done
if grep -v "^/index.html?" "$work/requests" | grep -q "no-cookie$"; then
  fail "a sub-resource was asked for without the session cookie (refused with 403)"
fi
echo "browser check passed: every sub-resource served through the cookie"
