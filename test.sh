#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Ends non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
. scripts/build.sh
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_PACKAGES[@]}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

configure_build
ensure_npm_packages build
cmake --build build -j2
(cd build && ctest --output-on-failure -j2 --timeout 300)

# The sanitizer build's web tests use the npm packages installed for build/.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELPRS_SANITIZE=ON -DBUILD_TESTING=ON \
  -DKELPRS_WEB_NPM="$PWD/build/web-npm"
cmake --build build-asan -j2
# On TERM=linux curses loads libgpm for the mouse, which keeps a few bytes and is unloaded before
# LeakSanitizer reports them, so they cannot be suppressed by name; no test has a gpm daemon.
(cd build-asan && NCURSES_GPM_TERMS= ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2 --timeout 600)
tests/fuzz/run_fuzz.sh
