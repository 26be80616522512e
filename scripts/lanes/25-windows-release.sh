#!/usr/bin/env bash
# Windows release lane: builds the two ZIPs that the Windows lanes share, one
# aimed at the sample hosts over http and one as shipped, when the tree has
# changed since they were built (windows_zips in scripts/lib/windows_e2e.sh),
# and checks them as a release and as a user runs them, under Wine:
#  1. the shipped ZIP: the same ZIP, byte for byte, from a copy of the tree in
#     another folder, with its hash in dist/SHA256SUMS; the version in its
#     README; a notice for each library that either program carries, and the
#     package script's refusal of a library without one and of a program
#     that imports a function that Windows 7 SP1 lacks; the version
#     resource and manifest of both programs, read back by Windows' own
#     calls under Wine;
#  2. the http ZIP, unpacked into a folder whose path holds a space and a
#     Chinese character, run against the sample service with answers on
#     standard input: the exact console text, the faces, the backup fetch,
#     cmd.exe -> module\cube2sphere.bat -> cube2sphere.exe, one
#     l1_sphere.jpg per sub-scene (the same bytes as the Linux converter
#     makes), exit status 0.
# Once the packages are built, the lane runs in a network namespace of its
# own, where there is nothing but loopback.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
source scripts/lib/windows_e2e.sh
e2e_start "windows release lane" release "$@"

use_prefix "$work/wineprefix"
start_service

echo "--- the ZIP as a release"
# The same commit from a copy of the tree (what git would check out, with
# what is not committed yet) in a folder of another name, built again.
copy="$work/另一份 checkout"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T - | tar -xf - -C "$copy"
again=$(SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) bash "$copy/scripts/package-windows.sh" | tail -n 1)
first=$(sha256sum <"$zips/shipped.zip" | cut -c1-64)
second=$(sha256sum <"$again" | cut -c1-64)
[ "$first" = "$second" ] || fail "two builds of one commit gave two ZIPs: $first here, $second in $copy"
[ "$(cat dist/SHA256SUMS)" = "$first  $folder.zip" ] ||
  fail "dist/SHA256SUMS says $(cat dist/SHA256SUMS), the ZIP is $first"
rm -rf "$copy"
echo "ok: the same ZIP from a copy in another folder, sha256 $first"

release=$(unpack "$zips/shipped.zip" release)
grep -qxF "panofetch $version"$'\r' "$release/README.txt" || fail "README.txt does not name version $version"
# Which libraries each program carries; the versions are those of Debian's
# packages of the day.
sed -n 's/^  [0-9]\. \(.*\) [0-9][^ ]*, in \(.*\)\r$/\1: \2/p' "$release/THIRD-PARTY-NOTICES.txt" \
  >"$work/notices.txt"
cat >"$work/expected-notices.txt" <<'END'
libcurl: panofetch.exe
OpenSSL (libssl, libcrypto): panofetch.exe
libjpeg-turbo: panofetch.exe, module\cube2sphere.exe
zlib: panofetch.exe
JSON for Modern C++ (nlohmann/json): panofetch.exe
MinGW-w64 runtime, with winpthreads: panofetch.exe, module\cube2sphere.exe
GCC runtime libraries (libstdc++, libgcc): panofetch.exe, module\cube2sphere.exe
END
cmp -s "$work/expected-notices.txt" "$work/notices.txt" ||
  fail "the notices cover other libraries:$(diff "$work/expected-notices.txt" "$work/notices.txt")"
grep -qF 'based in part on the work of the Independent JPEG Group.' "$release/THIRD-PARTY-NOTICES.txt" ||
  fail "the notices lack the IJG sentence"
# OpenSSL's notice is its Apache License 2.0, whole.
grep -qxF -e $'--- LICENSE.txt ---\r' "$release/THIRD-PARTY-NOTICES.txt" &&
  grep -qF 'Version 2.0, January 2004' "$release/THIRD-PARTY-NOTICES.txt" &&
  grep -qF 'END OF TERMS AND CONDITIONS' "$release/THIRD-PARTY-NOTICES.txt" ||
  fail "the notices lack OpenSSL's Apache License 2.0"
# Without zlib's notice, the package is refused.
deps=$(bash scripts/windows-deps.sh 2>/dev/null)
cp -r "$deps/licenses" "$work/licenses"
rm -r "$work/licenses/zlib"
status=0
python3 scripts/lib/notices.py --build build/windows-package --deps "$deps" --licenses "$work/licenses" \
  --version "$version" --out "$work/no-zlib.txt" panofetch.exe=src/panofetch.exe \
  2>"$work/no-zlib.err" || status=$?
[ "$status" != 0 ] && grep -qF "no notice for zlib" "$work/no-zlib.err" ||
  fail "a package without zlib's notice was not refused: $(cat "$work/no-zlib.err")"
echo "ok: README.txt names $version; the notices of seven libraries, OpenSSL's Apache License among them, a missing one refused"

# A program that imports a function that Windows 7 SP1 lacks is refused by
# the package script, with the function's name.
printf '#include <windows.h>\nint main(void) { FILETIME t; GetSystemTimePreciseAsFileTime(&t); return (int)t.dwLowDateTime; }\n' \
  >"$work/windows8.c"
x86_64-w64-mingw32-gcc-posix -O2 -o "$work/windows8.exe" "$work/windows8.c"
status=0
bash scripts/lib/windows-imports.sh "$release/panofetch.exe" "$work/windows8.exe" 2>"$work/windows8.err" ||
  status=$?
[ "$status" != 0 ] && grep -qxF 'kernel32.dll GetSystemTimePreciseAsFileTime' "$work/windows8.err" &&
  grep -qF 'windows8.exe imports functions that' "$work/windows8.err" ||
  fail "a program that imports GetSystemTimePreciseAsFileTime was not refused: $(cat "$work/windows8.err")"
echo "ok: panofetch.exe imports only functions of Windows 7 SP1; a program that imports GetSystemTimePreciseAsFileTime is refused"

# The version resource and the manifest, as Windows reads them.
reader=build/windows-package/tools/version-info/panofetch-version-info.exe
for exe in panofetch.exe module/cube2sphere.exe; do
  name=$(basename "$exe" .exe)
  case $name in
    panofetch) description="Saves the panoramas of a panorama web service to disk" ;;
    cube2sphere) description="Joins the six cube faces of a panorama into one spherical image" ;;
  esac
  cat >"$work/expected-resource.txt" <<END
FILEVERSION $version.0
PRODUCTVERSION $version.0
Translation 0409 04b0
FileDescription: $description
FileVersion: $version
ProductName: panofetch
ProductVersion: $version
LegalCopyright: Copyright (c) 2026 the panofetch authors
OriginalFilename: $name.exe
InternalName: $name
END
  wine "$reader" "$release/$exe" "$work/$name.manifest" >"$work/$name.resource" ||
    fail "the resources of $exe could not be read"
  cmp -s "$work/expected-resource.txt" "$work/$name.resource" ||
    fail "the version resource of $exe:$(diff "$work/expected-resource.txt" "$work/$name.resource")"
  cmp -s packaging/windows/app.manifest "$work/$name.manifest" || fail "$exe carries another manifest"
done
echo "ok: version $version and the manifest in both programs, read back under Wine"

echo "--- over http, answers on standard input"
run=$(unpack "$zips/http.zip" http)
run_in "$run" http $'http://viewer.pano.example/view/sample.html\n0\n\n'
[ "$status" = 0 ] || fail "exit status $status over http"
cat >"$work/expected.err" <<'EOF'
viewer.pano.example全景图下载工具--e2e
==============请粘贴需要下载的全景图网站地址===============
例如：http://viewer.pano.example/view/sample.html
请输入全景图地址：共找到以下几个场景：
1 : 大厅
2 : 花园
3 : Roof terrace
==============请选择导出场景===============
0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。
请输入导出方式：-------------------->下载 大厅 中<--------------------
下载 大厅 完成。
-------------------->下载 花园 中<--------------------
下载 花园 完成。
-------------------->下载 Roof terrace 中<--------------------
下载 Roof terrace 完成。
请到如下地址进行全景图预览：
http://viewer.pano.example/preview.html
EOF
expect_backup_face
cmp "$work/expected.err" "$work/http.err" || fail "standard error over http:$(diff "$work/expected.err" "$work/http.err")"
cmp "$work/expected.out" "$work/http.out" || fail "standard output over http:$(diff "$work/expected.out" "$work/http.out")"
for scene in 大厅 花园 "Roof terrace"; do check_scene "$run" "$scene"; done
echo "ok: three sub-scenes, the backup face, three spheres the same as the Linux converter's"

echo "windows release lane: $((EPOCHSECONDS - started)) s"
