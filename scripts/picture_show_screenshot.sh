#!/usr/bin/env bash
# Makes the README's picture of a show: the reader is run in xterm with sixel graphics under
# Xvfb by the picture-show test, which keeps its window captures; the first show's picture is
# saved as docs/picture-show.png.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j2 --target kelprs kelissue kelgal kelfst kelrst >/dev/null
captures="$(mktemp -d)"
trap 'rm -rf "$captures"' EXIT
bash tests/graphics/picture_shows.sh xterm build/kelprs build/kelissue . "$captures"
mkdir -p docs
cp "$captures/xterm-gal01-01-title.png" docs/picture-show.png
echo "docs/picture-show.png"
