#!/usr/bin/env bash
# Sets everything up and runs the reader on the bundled sample issue.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j2 >/dev/null
ISSUE_DIR="$PWD/build/sample-issue"
build/kelissue build sample -o "$ISSUE_DIR"
build/kelissue install "$ISSUE_DIR" >/dev/null
cd "$ISSUE_DIR"
exec ../kelprs
