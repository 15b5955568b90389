#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from its seeds in
# tests/fuzz/corpus/<target>/; the inputs it finds go to build-fuzz/fuzz/corpus/. Prints one line
# of figures per target and ends non-zero when a target found anything (a crash, a sanitizer
# report, a failed check, a leak, a timeout or running out of memory); the input that did it is
# left in build-fuzz/fuzz/findings/. The targets are those tests/fuzz/CMakeLists.txt declares.
#
#   tests/fuzz/run_fuzz.sh                    # 6 seconds per target, from the seeds alone
#   tests/fuzz/run_fuzz.sh 3600               # a longer run: an hour per target
#   TARGETS="source png" tests/fuzz/run_fuzz.sh 600   # only these targets
#   KEEP_CORPUS=1 tests/fuzz/run_fuzz.sh 3600 # another hour, going on from the inputs found
#   RUNS=1000000 tests/fuzz/run_fuzz.sh 7200  # a campaign: until a million executions (or the time)
#   JOBS=2 MERGE=1 tests/fuzz/run_fuzz.sh 3000  # two targets at a time, then the inputs that
#                                               # raised coverage join the seeds
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-6}
build=$repo/build-fuzz
work=$build/fuzz

mkdir -p "$work"
cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKELPRS_SANITIZE=ON -DKELPRS_FUZZ=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j2 --target fuzz_targets >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }
read -r -a targets <<<"${TARGETS:-$(tr '\n' ' ' <"$build/fuzz-targets.txt")}"

symbolizer=$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | tail -1 || true)
export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The targets' scratch folders (the issue files they write), in memory when there is room.
scratch=$(mktemp -d /dev/shm/kelprs-fuzz-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export KELPRS_FUZZ_SCRATCH=$scratch

# The options every run of a target gets: its dictionary where it has one.
target_options() {
  local dict=$repo/tests/fuzz/$1.dict
  [ ! -f "$dict" ] || printf '%s\n' "-dict=$dict"
}

# Runs one target for the given time and prints its line of figures; a finding leaves its input
# in $work/findings/<target>/ and ends with status 1.
run_target() {
  local target=$1 corpus=$work/corpus/$1 findings=$work/findings/$1 log=$work/$1.log
  local seeds=$repo/tests/fuzz/corpus/$1
  # Each run starts from the seeds unless told to go on, so that a short run fuzzes instead of
  # spending its time on the inputs of earlier ones.
  [ "${KEEP_CORPUS:-0}" = 1 ] || rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  local before start status=0 elapsed runs size bytes found cov options dirs=("$corpus")
  [ ! -d "$seeds" ] || dirs+=("$seeds")
  mapfile -t options < <(target_options "$target")
  [ -z "${RUNS:-}" ] || options+=("-runs=$RUNS")
  before=$(find "$findings" -type f | wc -l)
  start=$(date +%s)
  # The target may change its current folder, so every path it is given is absolute. A finding
  # stops the run at once; the input that did it lands in $findings.
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" ${options[@]+"${options[@]}"} \
    "${dirs[@]}" >"$log" 2>&1 || status=$?
  elapsed=$(($(date +%s) - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  size=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sk "$corpus" | cut -f1)
  found=$(($(find "$findings" -type f | wc -l) - before))
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then found=1; fi
  printf 'fuzz_%s: %s executions in %s s (%s per second), corpus %s inputs (%s KiB), %s, %s findings\n' \
    "$target" "${runs:-0}" "$elapsed" "$(( ${runs:-0} / (elapsed > 0 ? elapsed : 1) ))" "$size" \
    "$bytes" "${cov:-cov: ?}" "$found"
  if [ "$found" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|fuzz_[a-z_]+: |Test unit written' "$log" | head -20 >&2 || true
    echo "fuzz_$target: see $log and $findings" >&2
    return 1
  fi
}

# JOBS targets at a time (PARALLEL=1, the older spelling, is two); each prints its line when it
# ends.
jobs=${JOBS:-1}
[ "${PARALLEL:-0}" != 1 ] || jobs=2
failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

# The inputs found that raise coverage over the repository's seeds join them, minimised.
if [ "$failed" = 0 ] && [ "${MERGE:-0}" = 1 ]; then
  for target in "${targets[@]}"; do
    seeds=$repo/tests/fuzz/corpus/$target
    mkdir -p "$seeds"
    had=$(find "$seeds" -type f | wc -l)
    mapfile -t options < <(target_options "$target")
    "$build/tests/fuzz/fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 \
      ${options[@]+"${options[@]}"} "$seeds" "$work/corpus/$target" \
      >"$work/$target.merge.log" 2>&1 || { cat "$work/$target.merge.log" >&2; exit 1; }
    printf 'fuzz_%s: %s inputs added to the seeds (%s now)\n' "$target" \
      "$(($(find "$seeds" -type f | wc -l) - had))" "$(find "$seeds" -type f | wc -l)"
  done
fi
exit $failed
