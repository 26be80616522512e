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
