#!/usr/bin/env bash
# Publishes an advertisement and a signed client release on a running demo
# back end, and gives the client the release key, so that the client shows the
# banner and, at its next update check, the update icon.
#
# usage: scripts/demo-publish-release.sh BACKEND DB FILES_DIR BASE_URL CLIENT_DIR [VERSION_DATE]
#   BACKEND     the built quillon-backend
#   DB          its database file (admin verbs run beside the server)
#   FILES_DIR   the folder it serves with "serve ... --files FILES_DIR"
#   BASE_URL    where that server is reached, e.g. http://127.0.0.1:8080
#   CLIENT_DIR  folder of the installed client (its executable is "quillon";
#               its setting.ini gets UpdatePublicKey in [QUILLON_SERVICES])
#   VERSION_DATE  MM/DD/YYYY of the release (default: today; a client that has
#               not upgraded yet holds 03/31/2018, so today counts as newer)
set -euo pipefail
cd "$(dirname "$0")/.."
backend=$1 db=$2 files=$3 base=${4%/} client=$5
date_text=${6:-$(date +%m/%d/%Y)}
keys_dir=$(dirname "$db")
mkdir -p "$files"

"$backend" set-advert --db "$db" --text "Quillon 演示：新年特惠，点击横幅了解详情" \
  --link "https://quillon.example/" --picture packaging/demo/banner.png

# The signing key stays with the back end; only its public half goes to the client.
if [[ ! -f "$keys_dir/release-key.hex" ]]; then
  "$backend" gen-key --out "$keys_dir/release-key.hex" | sed -n 's/^public-key //p' > "$keys_dir/release-key.pub"
fi
public_key=$(cat "$keys_dir/release-key.pub")

cp "$client/quillon" "$files/quillon"
"$backend" sign-release --key "$keys_dir/release-key.hex" --dir "$files" --version-date "$date_text" \
  --base-url "$base/files/"
"$backend" set-update-address --db "$db" --url "$base/files/info.json"

# Hand the public key to the client through its settings file.
settings="$client/setting.ini"
touch "$settings"
if grep -q '^\[QUILLON_SERVICES\]' "$settings"; then
  sed -i '/^UpdatePublicKey=/d' "$settings"
  sed -i "s/^\[QUILLON_SERVICES\]\r\?\$/&\nUpdatePublicKey=$public_key\r/" "$settings"
else
  printf '[QUILLON_SERVICES]\r\nUpdatePublicKey=%s\r\n' "$public_key" >> "$settings"
fi
echo "published release $date_text; the client finds it at its next update check (2 minutes after each show)"
