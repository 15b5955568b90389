#!/usr/bin/env bash
# Makes the README's pictures of the web edition: the sample issue (with the pictures of its three
# shows) is published with `kelissue web` and headless Chromium takes screenshots with the network
# off: the section menu at 1280x800 CSS pixels into docs/web.png, and an article in the reading
# view of a phone's 390x844 into docs/web-phone.png.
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
shot() {  # WIDTH HEIGHT PAGE OUT
  chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --user-data-dir="$work/profile" \
    --proxy-server=127.0.0.1:9 --host-resolver-rules='MAP * ~NOTFOUND' --force-device-scale-factor=1 \
    --window-size="$1,$2" --screenshot="$PWD/$4" "file://$work/site/$3" >/dev/null 2>&1
}
shot 1280 800 index.html docs/web.png
shot 390 844 features--anatomy-of-a-disk-magazine.html docs/web-phone.png
echo docs/web.png docs/web-phone.png
