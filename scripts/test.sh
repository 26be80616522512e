#!/usr/bin/env bash
# Sets everything up and runs every test: the extra lanes first (each a script
# in scripts/lanes/, run in name order), then the main build with warnings as
# errors and its ctest run, whose summary closes the output.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for lane in scripts/lanes/*.sh; do
  [ -e "$lane" ] || continue
  echo "=== lane: $(basename "$lane" .sh)"
  bash "$lane"
done

echo "=== lane: main"
cmake --preset ci
cmake --build --preset ci
ctest --preset ci -j2
