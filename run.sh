#!/usr/bin/env bash
# Sets everything up and runs the reader on the bundled sample issue.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
. scripts/build.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_BUILD_PACKAGES[@]}"
configure_build >/dev/null
# Only the programs that the sample issue needs; ./test.sh builds the rest in the same folder.
cmake --build build -j2 --target kelprs kelissue kelfst kelrst kelgal >/dev/null
ISSUE_DIR="$PWD/build/sample-issue"
build/kelissue build sample -o "$ISSUE_DIR"
build/kelissue install "$ISSUE_DIR" >/dev/null
cd "$ISSUE_DIR"
exec ../kelprs
