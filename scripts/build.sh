# The normal build folder, build/, configured the same way by run.sh and test.sh (sourced by both),
# so that either script, and the README's ctest and benchmark commands, go on from what the other
# built instead of building again.

# Configures build/. `configure_build tests` makes the tests as well; without it the tests stay
# as they were (off in a new folder, so that running the reader needs none of their packages).
configure_build() {
  local testing=()
  if [ "${1:-}" = tests ]; then
    testing=(-DBUILD_TESTING=ON)
  elif [ ! -f build/CMakeCache.txt ]; then
    testing=(-DBUILD_TESTING=OFF)
  fi
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}"
}

# build_targets FOLDER [TARGET...]: builds in a configured build folder (the targets named, or
# all). On a terminal the progress is one line that counts up, with every warning and error kept
# above it; elsewhere the build's own lines show.
build_targets() {
  local folder=$1 targets=()
  shift
  [ $# -gt 0 ] && targets=(--target "$@")
  if [ ! -t 2 ]; then
    cmake --build "$folder" -j2 "${targets[@]}"
    return
  fi
  cmake --build "$folder" -j2 "${targets[@]}" 2>&1 | show_progress
  return "${PIPESTATUS[0]}"
}

# Reads a build's lines and shows its progress ("[ 42%] ..." of make, "[12/140] ..." of ninja)
# on one line of standard error, each other line (warnings, errors) in full.
show_progress() {
  local line percent step width
  width=$(($(tput cols 2>/dev/null || echo 80) - 16))
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\]\ (.*)$ ]]; then
      percent=${BASH_REMATCH[1]} step=${BASH_REMATCH[2]}
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*)$ ]]; then
      percent=$((100 * BASH_REMATCH[1] / BASH_REMATCH[2])) step=${BASH_REMATCH[3]}
    else
      printf '\r\033[K%s\n' "$line" >&2
      continue
    fi
    printf '\r\033[KBuilding: %3d%% %s' "$percent" "${step:0:width}" >&2
  done
  printf '\r\033[K' >&2
}
