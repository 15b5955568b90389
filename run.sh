#!/usr/bin/env bash
# Sets everything up and runs the reader on the bundled sample issue.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
. scripts/build.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}"
configure_build >/dev/null
# The programs, the manual pages and the installed sample: everything `cmake --install build`
# copies. ./test.sh builds the rest in the same folder.
build_targets build kelprs kelissue kelfst kelrst kelgal man_pages sample_issue
ISSUE_DIR="$PWD/build/sample-issue"
build/kelissue build sample -o "$ISSUE_DIR"
build/kelissue install "$ISSUE_DIR" >/dev/null
cd "$ISSUE_DIR"
exec ../kelprs
