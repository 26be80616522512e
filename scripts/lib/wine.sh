# Sourced by the lanes that run Windows programs under Wine, first thing, with
# the lane's own arguments:
#
#   source scripts/lib/wine.sh "$@"
#
# Wine 8 now and then fails to start a process while the address space is
# randomized: CreateProcess fails with "Internal error", and cmd.exe reports a
# program that is there as not found (exit status 9009). On this kind of
# machine about one start in 1500 failed so, and none in 12000 with
# randomization off. So the lane runs itself again with it off, where the
# machine lets it; every process it starts, Wine's included, inherits that.
if (((16#$(cat /proc/self/personality) & 16#40000) == 0)) && setarch -R true 2>/dev/null; then
  exec setarch -R bash "$0" "$@"
fi

# wine_environment PREFIX: the settings every Wine run of a lane shares, with
# its own prefix.
wine_environment() {
  export WINEPREFIX="$1" WINEARCH=win64 WINEDEBUG=-all
  # No Mono/Gecko prompts, no debugger.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" DISPLAY=
  # Chinese file names need a UTF-8 locale; en_US.UTF-8 is not generated here.
  export LANG=C.UTF-8
}

# wine_proxy_settings FLAGS [PROXY [BYPASS [SCRIPT]]]: the current user's
# proxy settings in the prefix, as Internet Options keeps them: the binary
# value DefaultConnectionSettings, which is all that Wine 8's WinHTTP reads.
# FLAGS add up: 1 direct, 2 the fixed PROXY with its BYPASS list, 4 the
# proxy SCRIPT's address, 8 automatic detection. Without the value, Wine
# reports automatic detection alone.
wine_proxy_settings() {
  local hex field
  le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
  # Its version, a counter of changes, the flags; then each text with its length.
  hex=$(le32 0x46)$(le32 1)$(le32 "$1")
  for field in "${2:-}" "${3:-}" "${4:-}"; do
    hex+=$(le32 ${#field})$(printf '%s' "$field" | od -An -tx1 | tr -d ' \n')
  done
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v DefaultConnectionSettings /t REG_BINARY /d "$hex" /f </dev/null >/dev/null 2>&1
}

# without_proxy_variables COMMAND...: COMMAND with none of the proxy
# variables in its environment, in either spelling; Windows takes their
# names without regard to case, so a lower-case one could stand in for an
# upper-case one given on purpose.
without_proxy_variables() {
  env -u HTTP_PROXY -u http_proxy -u HTTPS_PROXY -u https_proxy -u NO_PROXY -u no_proxy "$@"
}
