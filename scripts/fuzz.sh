#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target for a while.
#
#   scripts/fuzz.sh [-j] [-r runs] [seconds-per-target] [target...]
#
#   -j        two targets at a time (one per core)
#   -r runs   stop a target after that many inputs (or its time, whichever
#             comes first)
#   seconds   time per target, 30 by default
#   target    names as in fuzz/ (http_request, smbios, ...); all by default
#
# Each target starts from its seeds in fuzz/corpus/<target> and keeps what
# it learns in build/fuzz/corpus/<target> (the seeds in the repository stay
# as they are). An input that crashes, leaks, trips a sanitizer, runs out
# of memory (512 MB) or takes over a second fails the run; it is written to
# build/fuzz/findings/<target>/ and the fuzzer's log is kept beside it
# (build/fuzz/findings/<target>.log). A timeout that replays within the
# second was the machine's load, not the input: it is noted and kept.
set -euo pipefail
cd "$(dirname "$0")/.."

parallel=1
if [ "${1:-}" = "-j" ]; then
  parallel=2
  shift
fi
runs_limit=()
if [ "${1:-}" = "-r" ]; then
  runs_limit=(-runs="$2")
  shift 2
fi
seconds=30
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$target" ]; then
    echo "fuzz: no target named $target" >&2
    exit 2
  fi
done

findings="$build/findings"
mkdir -p "$findings"

run_one() {
  local target="$1"
  local corpus="$build/corpus/$target" found="$findings/$target" log="$findings/$target.log"
  rm -rf "$found"
  mkdir -p "$corpus" "$found"
  local seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  local status=0
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" "${runs_limit[@]}" -timeout=1 -rss_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$found/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
  # The time limit is wall-clock time: on a loaded machine a quick input can
  # be stalled past it. A timeout that replays within the limit (three runs)
  # is kept as stall-* and noted, not counted as a finding.
  local unit
  for unit in "$found"/timeout-*; do
    [ -e "$unit" ] || continue
    if "$build/fuzz/fuzz_$target" -timeout=1 -rss_limit_mb=512 -runs=3 "$unit" >>"$log" 2>&1; then
      mv "$unit" "$found/stall-${unit##*/timeout-}"
      echo "note $target: $(basename "$unit") replays within 1 s (stalled by load); kept as stall-*"
    fi
  done
  if [ "$status" -ne 0 ] && [ -z "$(ls "$found" | grep -v '^stall-')" ] && [ -n "$(ls "$found")" ]; then
    status=0
  fi
  local runs time
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  if [ "$status" -ne 0 ] || [ -n "$(ls "$found" | grep -v '^stall-')" ]; then
    echo "FAIL $target: status $status after ${runs:-?} runs; see $log"
    ls "$found" | sed 's/^/     /'
    return 1
  fi
  rmdir "$found" 2>/dev/null || true
  printf 'ok   %-20s %10s runs in %4s s\n' "$target" "${runs:-?}" "${time:-$seconds}"
}

failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings under $findings" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, nothing found"
