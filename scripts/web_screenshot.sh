#!/usr/bin/env bash
# Makes the README's picture of the web edition: the sample issue (with the pictures of its three
# shows) is published with `kelissue web` and headless Chromium takes a screenshot of its section
# menu at 1280x800 CSS pixels, with the network off, into docs/web.png.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j2 --target kelissue >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/kelissue build sample -o "$work/issue" >/dev/null
for show in gal01 gal02 gal03; do cp -r "companions/pictures/$show" "$work/issue/"; done
build/kelissue web "$work/issue" -o "$work/site" >/dev/null
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
mkdir -p docs
chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
  --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' \
  --window-size=1280,800 --screenshot="$PWD/docs/web.png" "file://$work/site/index.html" \
  >/dev/null 2>&1
echo docs/web.png
