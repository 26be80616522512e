#!/usr/bin/env bash
# Windows lane: cross-builds the whole program with MinGW-w64 and runs its
# tests under Wine, in a private Wine prefix inside the build folder. Installs
# the cross compiler and Wine when they are missing.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
started=$SECONDS

source scripts/lib/packages.sh
ensure_packages g++-mingw-w64-x86-64-posix wine wine64

build=build/mingw
mkdir -p "$build"
wine_environment "$PWD/$build/wineprefix"

# This prefix's wineserver goes away however the lane ends.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi
# One wineserver, and Wine's background services, for the whole lane, started
# with their standard streams away from ctest's pipes: ctest waits for a test's
# output pipe to close, and a server or service started by a test would hold it
# open. A server that an earlier, interrupted run left in this private prefix
# goes first: a second one would not start.
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
# Windows' proxy settings say "direct": a request that no proxy variable
# routes goes straight, and automatic detection, which a prefix without
# settings reports, never looks for a proxy script on the network.
wine_proxy_settings 1

# Static MinGW builds of libcurl, libjpeg-turbo and zlib, from Debian's
# source packages; cached outside the clone after the first run.
deps=$(bash scripts/windows-deps.sh)
cmake --preset mingw -DPANOFETCH_MINGW_DEPS="$deps" >/dev/null
cmake --build --preset mingw -j2
ctest --preset mingw -j2
echo "wine lane: $((SECONDS - started)) s"
