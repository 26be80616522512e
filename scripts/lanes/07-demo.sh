#!/usr/bin/env bash
# Demo lane: the README's first command, bash scripts/demo.sh, with no
# terminal (the answers are typed for it), and nothing that it prints may be
# a warning. Its build is the demo's own (the demo preset: Release at -O3,
# where the CI build is at -O2 and GCC's optimizer sees other things) of
# every target that the demo builds, from scratch: an object built earlier
# would keep its warnings to itself. A line with "warning:" (the compiler's,
# the linker's) or "CMake Warning", a failed demo, or one that makes no
# sphere fails the lane. The proxy authentication lane reuses the build.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

log=build/demo-lane.log
mkdir -p build
[ ! -f build/demo/build.ninja ] || cmake --build build/demo --target clean >/dev/null
status=0
bash scripts/demo.sh </dev/null >"$log" 2>&1 || status=$?

warnings=$(grep -cE 'warning:|CMake Warning' "$log" || true)
if [ "$status" != 0 ] || [ "$warnings" != 0 ]; then
  cat "$log"
  echo "demo lane: the demo ended with exit status $status and printed $warnings warning line(s) ($log)" >&2
  exit 1
fi
echo "demo: $(grep -c '^\[[0-9]*/[0-9]*\] Building' "$log") sources compiled in the demo's build, no warning;" \
  "$(grep -c '/l1_sphere\.jpg$' "$log") sphere images made"
