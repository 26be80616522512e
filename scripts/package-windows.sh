#!/usr/bin/env bash
# Builds the Windows program on Linux and packs it as a ZIP that runs as it
# is: dist/panofetch-<version>-win64.zip, holding one folder with
# panofetch.exe, module\cube2sphere.bat and module\cube2sphere.exe, an empty
# output\, README.txt, LICENSE.txt and THIRD-PARTY-NOTICES.txt. Both programs
# are linked statically; the script fails when either imports a DLL that is
# not part of Windows or a function that Windows 7 SP1 lacks, or carries a
# library that has no notice.
#
#   bash scripts/package-windows.sh [extra CMake options...]
#
# The extra options aim the build at a service, for example
#   -DPANOFETCH_IMAGE_BASE_URL=https://img.example.com/ ...
# The last line of standard output is the ZIP's path; dist/SHA256SUMS gets
# its hash.
#
# The same commit gives the same ZIP, byte for byte, wherever it is built and
# whenever, as long as Debian's packages are the same versions (the notices
# name the libraries'): every time in it is SOURCE_DATE_EPOCH, by default the
# last commit's time.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build \
  nlohmann-json3-dev python3

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
    echo "package: not a git clone; set SOURCE_DATE_EPOCH to the time the ZIP is to carry" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH

deps=$(bash scripts/windows-deps.sh)
build=build/windows-package
# Each package is configured afresh from the preset and the options given: a
# reused build folder keeps nothing from an earlier package, neither options
# nor what it found in an older library prefix.
cmake --preset windows-package --fresh -DPANOFETCH_MINGW_DEPS="$deps" "$@" >&2
cmake --build --preset windows-package -j2 --target panofetch cube2sphere >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="panofetch-$version-win64"
stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/$name" >&2

# Only Windows' own DLLs may be imported, and only functions of theirs that
# Windows 7 SP1 has: what the program needs beyond them is linked in. strip
# writes a time into the PE header again (the linker wrote none):
# SOURCE_DATE_EPOCH, exported above, or else the time of day.
for exe in "$stage/$name/panofetch.exe" "$stage/$name/module/cube2sphere.exe"; do
  x86_64-w64-mingw32-strip "$exe"
done
bash scripts/lib/windows-imports.sh "$stage/$name/panofetch.exe" "$stage/$name/module/cube2sphere.exe"

# The notices of what the two programs carry, from their link maps and the
# headers that they included; a library without one stops the package.
python3 scripts/lib/notices.py --build "$build" --deps "$deps" --version "$version" \
  --out "$stage/$name/THIRD-PARTY-NOTICES.txt" \
  panofetch.exe=src/panofetch.exe 'module\cube2sphere.exe=module/cube2sphere.exe'

# Windows line ends for the text that people open in Notepad.
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  sed -i 's/$/\r/' "$stage/$name/$text"
done

mkdir -p dist
zip="$PWD/dist/$name.zip"
rm -f "$zip"
python3 scripts/lib/reproducible_zip.py "$stage/$name" "$zip"
(cd dist && sha256sum "$name.zip" >SHA256SUMS)
echo "package: $(du -k "$zip" | cut -f1) KiB, $(cat dist/SHA256SUMS)" >&2
echo "$zip"
