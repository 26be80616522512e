#!/usr/bin/env bash
# Every target built with AddressSanitizer and UndefinedBehaviorSanitizer, and
# the whole suite run under them. LeakSanitizer is on in every process the
# suite starts, the real program of the end-to-end tests included; their
# reports are collected in one folder and any report fails the lane.
set -euo pipefail
cd "$(dirname "$0")/../.."

logs="$PWD/build/asan/sanitizer-reports"
rm -rf "$logs"
mkdir -p "$logs"

export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_invalid_pointer_pairs=1:log_path=$logs/report"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/report"
export LSAN_OPTIONS="report_objects=1"

cmake --preset asan
cmake --build --preset asan -j2

status=0
ctest --preset asan -j2 || status=$?

reports=("$logs"/report*)
if [ -e "${reports[0]}" ]; then
  echo "sanitize: ${#reports[@]} sanitizer report(s):"
  for report in "${reports[@]}"; do
    echo "--- $report"
    cat "$report"
  done
  status=1
else
  echo "sanitize: no sanitizer or leak report from any process"
fi
exit "$status"
