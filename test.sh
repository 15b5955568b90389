#!/usr/bin/env bash
# Sets everything up and runs every test: the normal build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a bounded fuzzing run. Every stage runs
# (a build that fails skips only its own tests); the last line says whether all passed, and the
# status is non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
. scripts/build.sh
set -e
ensure_packages "${KELPRS_BUILD_PACKAGES[@]}" "${KELPRS_TEST_PACKAGES[@]}"
set +e
export LANG=C.UTF-8 LC_ALL=C.UTF-8

started=$SECONDS
failed=()
# Runs one stage, noting its name when it fails.
stage() {
  local name=$1
  shift
  "$@" || { failed+=("$name"); return 1; }
}

normal_build() { configure_build tests && ensure_npm_packages build && build_targets build; }
normal_tests() { (cd build && ctest --output-on-failure -j2 --timeout 300); }
# The sanitizer build's web tests use the npm packages installed for build/.
sanitizer_build() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKELPRS_SANITIZE=ON -DBUILD_TESTING=ON \
    -DKELPRS_WEB_NPM="$PWD/build/web-npm" && cmake --build build-asan -j2
}
# On TERM=linux curses loads libgpm for the mouse, which keeps a few bytes and is unloaded before
# LeakSanitizer reports them, so they cannot be suppressed by name; no test has a gpm daemon.
sanitizer_tests() {
  (cd build-asan && NCURSES_GPM_TERMS= ASAN_OPTIONS=detect_leaks=1 \
    ctest --output-on-failure -j2 --timeout 600)
}

stage "normal build" normal_build && stage "normal tests" normal_tests
stage "sanitizer build" sanitizer_build && stage "sanitizer tests" sanitizer_tests
stage "fuzzing" tests/fuzz/run_fuzz.sh

minutes=$(((SECONDS - started) / 60)) seconds=$(((SECONDS - started) % 60))
if [ ${#failed[@]} -eq 0 ]; then
  echo "./test.sh: all passed (${minutes} min ${seconds} s)"
else
  printf -v failures '%s, ' "${failed[@]}"
  echo "./test.sh: FAILED: ${failures%, } (${minutes} min ${seconds} s)"
  exit 1
fi
