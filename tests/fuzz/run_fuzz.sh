#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang into build-fuzz/ (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from the seed corpus in
# tests/fuzz/corpus/; the inputs it finds go to build-fuzz/fuzz/corpus/. Prints one line of
# figures per target and ends non-zero when a target found anything (a crash, a sanitizer report,
# a failed check, a leak, a timeout or running out of memory); the input that did it is left in
# build-fuzz/fuzz/findings/.
#
#   tests/fuzz/run_fuzz.sh                    # 30 seconds per target, from the seeds alone
#   tests/fuzz/run_fuzz.sh 3600               # a longer run: an hour per target
#   KEEP_CORPUS=1 tests/fuzz/run_fuzz.sh 3600 # another hour, going on from the inputs found
#   PARALLEL=1 MERGE=1 tests/fuzz/run_fuzz.sh 3000  # a campaign: both targets at once, then the
#                                                   # inputs that raised coverage join the seeds
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-30}
build=$repo/build-fuzz
work=$build/fuzz

mkdir -p "$work"
cmake -S "$repo" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKELPRS_SANITIZE=ON -DKELPRS_FUZZ=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j2 --target fuzz_issue fuzz_reader >"$work/build.log" 2>&1 ||
  { tail -50 "$work/build.log"; exit 1; }

symbolizer=$(command -v llvm-symbolizer || ls /usr/lib/llvm-*/bin/llvm-symbolizer 2>/dev/null | tail -1 || true)
export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The targets' scratch folders (the issue files they write), in memory when there is room.
scratch=$(mktemp -d /dev/shm/kelprs-fuzz-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export KELPRS_FUZZ_SCRATCH=$scratch

# Runs one target for the given time and prints its line of figures; a finding leaves its input
# in $work/findings/<target>/ and ends with status 1.
run_target() {
  local target=$1 corpus=$work/corpus/$1 findings=$work/findings/$1 log=$work/$1.log
  # Each run starts from the seeds unless told to go on, so that a short run fuzzes instead of
  # spending its time on the inputs of earlier ones.
  [ "${KEEP_CORPUS:-0}" = 1 ] || rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  local before start status=0 elapsed runs size bytes found cov
  before=$(find "$findings" -type f | wc -l)
  start=$(date +%s)
  # The target changes its current folder, so every path it is given is absolute. A finding
  # stops the run at once; the input that did it lands in $findings.
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$repo/tests/fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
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
    grep -E 'ERROR|SUMMARY|runtime error|fuzz_(issue|reader): |Test unit written' "$log" | head -20 >&2 || true
    echo "fuzz_$target: see $log and $findings" >&2
    return 1
  fi
}

failed=0
if [ "${PARALLEL:-0}" = 1 ]; then
  # Both targets at once, one per core (a campaign); each prints its line when it ends.
  run_target issue & first=$!
  run_target reader & second=$!
  wait "$first" || failed=1
  wait "$second" || failed=1
else
  for target in issue reader; do run_target "$target" || failed=1; done
fi

# The inputs found that raise coverage over the repository's seeds join them, minimised.
if [ "$failed" = 0 ] && [ "${MERGE:-0}" = 1 ]; then
  for target in issue reader; do
    seeds=$repo/tests/fuzz/corpus/$target
    had=$(find "$seeds" -type f | wc -l)
    "$build/tests/fuzz/fuzz_$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$seeds" \
      "$work/corpus/$target" >"$work/$target.merge.log" 2>&1 || { cat "$work/$target.merge.log" >&2; exit 1; }
    printf 'fuzz_%s: %s inputs added to the seeds (%s now)\n' "$target" \
      "$(($(find "$seeds" -type f | wc -l) - had))" "$(find "$seeds" -type f | wc -l)"
  done
fi
exit $failed
