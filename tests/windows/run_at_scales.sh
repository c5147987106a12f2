#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine once per screen scale and language,
# each in a Wine prefix of its own (made when missing) whose screen has those dots per
# inch; says "all scales ran" when every run passed.
#   run_at_scales.sh <wine> <prefix base> <program> [arguments...]
set -uo pipefail
wine=$1 base=$2
shift 2
here=$(dirname "$0")
wineserver=$(dirname "$wine")/wineserver
failed=0
for dpi in 96 120 144 192; do
  for language in en_US:en-US fa_IR:fa-IR; do
    prefix=$base-$dpi-${language%%:*}
    export LANG=${language%%:*}.UTF-8 LC_ALL=${language%%:*}.UTF-8
    (
      flock 9
      export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
      if [[ ! -f $prefix/system.reg ]]; then
        mkdir -p "$prefix"
        "$wine" wineboot -i >/dev/null 2>&1
      fi
      "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
      "$wineserver" -w
    ) 9>"$prefix.lock"
    echo "== at $dpi dots per inch, locale ${language##*:}"
    # A screen of that many dots per inch has as many more pixels.
    output=$(QUORIN_SCREEN_SIZE=$((1366 * dpi / 96))x$((768 * dpi / 96)) QUORIN_EXPECTED_DPI=$dpi QUORIN_EXPECTED_LOCALE=${language##*:} \
             bash "$here/run_in_display.sh" "$wine" "$prefix" "$@" 2>&1)
    status=$?
    echo "$output"
    if [[ $status -ne 0 ]] || ! grep -q "all tests ran" <<<"$output"; then failed=1; fi
  done
done
[[ $failed -eq 0 ]] && echo "all scales ran"
exit $failed
