#!/usr/bin/env bash
# Installs what panofetch needs to build, test and run its demo, from Debian's
# packages. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libcurl4-openssl-dev libidn2-dev libssl-dev libjpeg62-turbo-dev zlib1g-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 ca-certificates clang-format
)

source "$(dirname "${BASH_SOURCE[0]}")/lib/packages.sh"
ensure_packages "${packages[@]}"
