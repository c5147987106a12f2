#!/bin/sh
# The hive tool against a fresh configuration folder: the modes of the hive it
# makes, what "add" stores, "query" shows with its type and text, and the machine
# hive it prepares is read-only to the program yet readable by the tool.
set -eu
tool="$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
export XDG_CONFIG_HOME="$folder/config" QUORIN_MACHINE_HIVE="$folder/machine.db"
key='HKCU\Software\Quorin\quorin'
# Even from a permissive shell, the hive it makes is the user's alone, as the
# program's own is.
umask 022
"$tool" add "$key" /v Layout /d RTL
modes=$(stat -c '%a' "$folder/config/quorin" "$folder/config/quorin/HKEY_CURRENT_USER.db" | tr '\n' ' ')
[ "$modes" = "700 600 " ] || { echo "hive folder and file modes: $modes"; exit 1; }
"$tool" add "$key" /v count /t REG_DWORD /d 4294967295
"$tool" add "$key" /v list /t REG_MULTI_SZ /d 'a\0b'
"$tool" add "$key" /v blob /t REG_BINARY /d 0AFF00
"$tool" add "$key" /ve /d default
"$tool" add 'HKLM\SOFTWARE\Vendor' /v pv /d 1.2.3
expected="HKEY_CURRENT_USER\\Software\\Quorin\\quorin
    Layout    REG_SZ    RTL
    count    REG_DWORD    -1
    list    REG_MULTI_SZ    a\\0b
    blob    REG_BINARY    \$0A,\$FF,\$00
    (Default)    REG_SZ    default
"
actual=$("$tool" query 'hkcu\Software\Quorin\quorin'; echo end)
[ "$actual" = "$(printf '%s\nend' "$expected")" ] || {
  printf 'query gave:\n%s\n' "$actual"; exit 1; }
"$tool" query 'HKCU\SOFTWARE\QUORIN\QUORIN' /v LAYOUT | grep -qx '    Layout    REG_SZ    RTL'
"$tool" query 'HKCU' /s | grep -qx '    count    REG_DWORD    -1'
"$tool" query 'HKLM\SOFTWARE\Vendor' | grep -qx '    pv    REG_SZ    1.2.3'
# The JSON form: every value by its stored name ("" for the default), in order;
# a key that does not exist has none.
json=$("$tool" query "$key" /json)
[ "$json" = '{"Layout":"RTL","count":"-1","list":"a\nb","blob":"$0A,$FF,$00","":"default"}' ] || {
  printf 'query /json gave: %s\n' "$json"; exit 1; }
[ "$("$tool" query 'HKCU\Software\Missing' /json)" = '{}' ]
"$tool" add "$key" /v quoted /d 'say "hi" \ ok'
"$tool" query "$key" /json | grep -qF '"quoted":"say \"hi\" \\ ok"'
"$tool" delete "$key" /v quoted
"$tool" delete "$key" /v count
if "$tool" query "$key" | grep -q count; then echo "count not deleted"; exit 1; fi
if "$tool" query 'HKCU\Software\Missing' 2>/dev/null; then echo "missing key queried"; exit 1; fi
[ "$("$tool" where HKCU)" = "$folder/config/quorin/HKEY_CURRENT_USER.db" ]
# A hive that cannot be read is not an empty one: the query fails with the reason.
export XDG_CONFIG_HOME="$folder/broken"
mkdir -p "$folder/broken/quorin/HKEY_CURRENT_USER.db"
if out=$("$tool" query "$key" /json 2>"$folder/err"); then echo "unreadable hive queried as: $out"; exit 1; fi
tr -d '\r' < "$folder/err" | grep -qx 'ERROR: Access is denied.' || { cat "$folder/err"; exit 1; }
# A damaged hive is reported by a query and left where it is, bytes and name.
rmdir "$folder/broken/quorin/HKEY_CURRENT_USER.db"
printf 'damaged bytes' > "$folder/broken/quorin/HKEY_CURRENT_USER.db"
if "$tool" query "$key" /json 2>"$folder/err"; then echo "damaged hive queried"; exit 1; fi
tr -d '\r' < "$folder/err" | grep -qx 'ERROR: The configuration registry database is corrupt.' || { cat "$folder/err"; exit 1; }
[ "$(cat "$folder/broken/quorin/HKEY_CURRENT_USER.db")" = 'damaged bytes' ]
[ -z "$(find "$folder/broken" -name '*.damaged-*')" ] || { echo "a query moved the hive"; exit 1; }
# A write sets it aside, says where, and starts afresh.
"$tool" add "$key" /v Fresh /d 1 2>"$folder/err"
grep -q "^WARNING: the damaged hive was kept as $folder/broken/quorin/HKEY_CURRENT_USER.db.damaged-" "$folder/err" || {
  cat "$folder/err"; exit 1; }
[ "$("$tool" query "$key" /json)" = '{"Fresh":"1"}' ]
echo ok
