#!/usr/bin/env bash
# Runs every libFuzzer target in fuzz/ for PANOFETCH_FUZZ_SECONDS seconds each
# (60 by default), two at a time, starting from its committed seed corpus.
# A crash, a broken property, a leak, an input that takes more than a second
# (and again when run on its own), or more than 2 GiB of memory fails the lane;
# the input that did it is kept in build/fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${PANOFETCH_FUZZ_SECONDS:-60}"
# The targets are the files fuzz/<target>_fuzz.cpp, as fuzz/CMakeLists.txt finds them.
targets=()
for source in fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  targets+=("${target%_fuzz}")
done

# clang and its libFuzzer runtime.
source scripts/lib/packages.sh
ensure_packages clang libclang-rt-dev

cmake --preset fuzz
cmake --build --preset fuzz -j2 --target "${targets[@]/#/fuzz_}"

run() {
  local target=$1 work="build/fuzz/runs/$1"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  # New inputs go to the first folder, so the committed seeds stay as they are.
  "build/fuzz/fuzz/fuzz_$target" "$work/corpus" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$work/" >"$work/log" 2>&1 &&
    echo 0 >"$work/exit" || echo $? >"$work/exit"
}

status=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pids=()
  for target in "${targets[@]:i:2}"; do
    run "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
done

# A paused machine (a virtual machine's snapshot, a busy host) or a jump of
# the wall clock makes whatever input was running look slow. A timeout counts
# only when its input is slow again on its own: three runs of it alone, under
# the same one-second limit, must pass for the timeout to be a stall.
stall_of() {
  local target=$1 work="build/fuzz/runs/$1" input
  grep -q '^ALARM: working on the last Unit' "$work/log" || return 1
  input=$(find "$work" -maxdepth 1 -name 'timeout-*' -print -quit)
  [ -n "$input" ] || return 1
  "build/fuzz/fuzz/fuzz_$target" -timeout=1 -runs=3 "$input" >"$work/recheck.log" 2>&1 || return 1
  printf '%s: %s, yet the input runs in %s ms on its own (%s)\n' "$target" \
    "$(sed -n 's/^==[0-9]*== ERROR: libFuzzer: //p' "$work/log" | head -1)" \
    "$(sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' "$work/recheck.log" | sort -n | tail -1)" "$input"
}

stalls=()
printf '%-14s %12s %10s %8s  %s\n' target executions exec/s corpus result
for target in "${targets[@]}"; do
  log="build/fuzz/runs/$target/log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "build/fuzz/runs/$target/corpus" -type f | wc -l)
  if [ "$(cat "build/fuzz/runs/$target/exit")" != 0 ] ||
    grep -qE '^==[0-9]+==ERROR|^SUMMARY: |ALARM: working on the last Unit|out-of-memory|property broken' "$log" ||
    ! grep -q '^Done [0-9]* runs' "$log"; then
    if stall=$(stall_of "$target"); then
      result="ok, stalled"
      stalls+=("$stall")
    else
      result=FAILED
      status=1
    fi
  else
    result=ok
  fi
  printf '%-14s %12s %10s %8s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "$corpus" "$result"
  if [ "$result" = FAILED ]; then
    echo "--- $log (last 60 lines)"
    tail -60 "$log"
  fi
done
for stall in "${stalls[@]}"; do echo "stall: $stall"; done
exit "$status"
