#!/usr/bin/env bash
# Builds the Windows program on Linux and packs it as a ZIP that runs as it
# is: dist/panofetch-<version>-win64.zip, holding one folder with
# panofetch.exe, module\cube2sphere.bat and module\cube2sphere.exe, an empty
# output\ and README.txt. Both programs are linked statically; the script
# fails when either imports a DLL that is not part of Windows.
#
#   bash scripts/package-windows.sh [extra CMake options...]
#
# The extra options aim the build at a service, for example
#   -DPANOFETCH_IMAGE_BASE_URL=https://img.example.com/ ...
# The last line of standard output is the ZIP's path.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
ensure_packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build \
  nlohmann-json3-dev

deps=$(bash scripts/windows-deps.sh)
build=build/windows-package
# Each package starts from the default service addresses, then takes the
# options given; a reused build folder keeps none from an earlier package.
cmake --preset windows-package -U 'PANOFETCH_*_URL' -U PANOFETCH_SIGNATURE \
  -DPANOFETCH_MINGW_DEPS="$deps" "$@" >&2
cmake --build --preset windows-package -j2 --target panofetch cube2sphere >&2

version=$(sed -n 's/^project(panofetch VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name="panofetch-$version-win64"
stage="$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/$name" >&2

# Only Windows' own DLLs may be imported: what the program needs beyond them
# is linked in.
system_dlls='^(kernel32|msvcrt|advapi32|bcrypt|crypt32|ws2_32|user32|shell32|ole32|secur32)\.dll$'
for exe in "$stage/$name/panofetch.exe" "$stage/$name/module/cube2sphere.exe"; do
  x86_64-w64-mingw32-strip "$exe"
  imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  echo "$(basename "$exe") imports: $(echo "$imports" | tr '\n' ' ')" >&2
  foreign=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
  if [ -n "$foreign" ]; then
    echo "package: $(basename "$exe") imports DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
done

# Windows line ends for the text that people open in Notepad.
sed -i 's/$/\r/' "$stage/$name/README.txt"

mkdir -p dist
zip="$PWD/dist/$name.zip"
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip "$name")
echo "package: $(du -k "$zip" | cut -f1) KiB" >&2
echo "$zip"
