#!/usr/bin/env bash
# Makes the README's pictures from the real reader's screens: the sample issue is built, each
# screen is saved as an 80x25 binary art file and ansilove renders it into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j2 --target kelprs kelissue screenshots >/dev/null
issue="$(mktemp -d)"
trap 'rm -rf "$issue"' EXIT
build/kelissue build sample -o "$issue" >/dev/null
mkdir -p docs
for art in $(build/bench/screenshots "$issue/art" "$issue"); do
  name="$(basename "$art" .bin)"
  ansilove -q -t bin -c 80 "$art" -o "docs/$name.png" >/dev/null
  echo "docs/$name.png"
done
