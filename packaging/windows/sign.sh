#!/usr/bin/env bash
# sign.sh FILE...: gives each Windows file (exe, DLL, installer) an Authenticode
# signature with a SHA-256 digest, in place, with osslsigncode.
#
# What signs comes from the environment, never from the source tree:
#   QUORIN_SIGN_CERT           the certificate: PEM or DER (then QUORIN_SIGN_KEY), or
#                              a PKCS#12 file (.p12, .pfx) holding the key too
#   QUORIN_SIGN_KEY            its private key (PEM or DER)
#   QUORIN_SIGN_PASSWORD       the key's or the PKCS#12 file's password, if any; it is
#                              handed to osslsigncode in a private file, never on its
#                              command line
#   QUORIN_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server (none: no time stamp)
# Without QUORIN_SIGN_CERT the files stay as they are and each is named UNSIGNED.
set -euo pipefail
cert=${QUORIN_SIGN_CERT:-}
if [[ -z $cert ]]; then
  for file in "$@"; do echo "UNSIGNED: $file (no signing certificate: set QUORIN_SIGN_CERT)"; done
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
options=(-h sha256)
case ${cert,,} in
  *.p12 | *.pfx) options+=(-pkcs12 "$cert") ;;
  *) options+=(-certs "$cert" -key "${QUORIN_SIGN_KEY:?QUORIN_SIGN_KEY must name the key of the certificate}") ;;
esac
if [[ -n ${QUORIN_SIGN_PASSWORD:-} ]]; then
  (umask 077 && printf '%s' "$QUORIN_SIGN_PASSWORD" >"$work/password")
  options+=(-readpass "$work/password")
fi
[[ -n ${QUORIN_SIGN_TIMESTAMP_URL:-} ]] && options+=(-ts "$QUORIN_SIGN_TIMESTAMP_URL")
for file in "$@"; do
  rm -f "$work/signed"
  osslsigncode sign "${options[@]}" -in "$file" -out "$work/signed" >"$work/log" 2>&1 || {
    cat "$work/log" >&2
    echo "Signing $file failed" >&2
    exit 1
  }
  cat "$work/signed" >"$file"  # in place: NSIS expects the file it named
  echo "Signed: $file"
done
