#!/usr/bin/env bash
# Signs Windows programs in place with osslsigncode (Authenticode, SHA-256)
# with the operator's certificate: QUILLON_SIGN_PFX names the PKCS#12 file
# (certificate, chain and key), QUILLON_SIGN_PASSWORD_FILE a file holding its
# password (read by osslsigncode itself, so the password is never on a
# command line or in a log). QUILLON_SIGN_TIMESTAMP, when set, is the URL of
# an RFC 3161 time-stamp server, which keeps signatures valid after the
# certificate expires.
#
# usage: scripts/windows-sign.sh FILE...
set -euo pipefail
pfx=${QUILLON_SIGN_PFX:?set QUILLON_SIGN_PFX to the signing certificate (.pfx)}
password=${QUILLON_SIGN_PASSWORD_FILE:?set QUILLON_SIGN_PASSWORD_FILE to the file holding its password}
[[ -r $pfx && -r $password ]] || { echo "windows-sign.sh: cannot read $pfx or the password file" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "windows-sign.sh: osslsigncode missing" >&2; exit 1; }
timestamp=()
[[ -n ${QUILLON_SIGN_TIMESTAMP:-} ]] && timestamp=(-ts "$QUILLON_SIGN_TIMESTAMP")
for file in "$@"; do
  osslsigncode sign -pkcs12 "$pfx" -readpass "$password" -h sha256 -n Quillon \
    "${timestamp[@]}" -in "$file" -out "$file.signed" >/dev/null
  mv -f "$file.signed" "$file"
  echo "signed: $file"
done
