#!/usr/bin/env bash
# Refuses a Windows program that would not start on every Windows from 7 SP1
# on: one that imports a DLL that is not part of Windows, or a function of
# Windows' own DLLs that scripts/lib/windows7-imports.txt does not list, the
# list of those known to be in Windows 7 SP1.
#
#   bash scripts/lib/windows-imports.sh PROGRAM.exe...
#
# Prints each program's DLLs on standard error; fails, naming what it
# imports that is not allowed, for the first program that imports any.
set -euo pipefail
list="$(dirname "${BASH_SOURCE[0]}")/windows7-imports.txt"
system_dlls='^(kernel32|msvcrt|advapi32|bcrypt|crypt32|ws2_32|user32|shell32|ole32|secur32|winhttp|normaliz)\.dll$'
for exe in "$@"; do
  table=$(x86_64-w64-mingw32-objdump -p "$exe")
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$table")
  echo "$(basename "$exe") imports: $(echo "$imports" | tr '\n' ' ')" >&2
  foreign=$(echo "$imports" | tr 'A-Z' 'a-z' | grep -Ev "$system_dlls" || true)
  if [ -n "$foreign" ]; then
    echo "package: $(basename "$exe") imports DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
  # objdump lists each DLL's functions under its name, one a line: address,
  # hint, name.
  unknown=$(awk '/^[ \t]*DLL Name: / { dll = tolower($3) }
                 dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print dll, $3 }' <<<"$table" |
    sort -u | comm -23 - <(grep -v '^#' "$list" | sort -u))
  if [ -n "$unknown" ]; then
    echo "package: $(basename "$exe") imports functions that $list does not list as" \
      "Windows 7 SP1's (look each up in Microsoft's documentation; one that Windows 7 lacks" \
      "keeps the program from starting there):"$'\n'"$unknown" >&2
    exit 1
  fi
done
