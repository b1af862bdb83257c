# Sourced by the end-to-end tests under Wine: a fresh prefix in WORK/prefix as a user on a
# Windows machine without the app-window runtime has it, with the null graphics driver, no
# crash dialogs, and a stand-in browser registered as the handler of http links.
#
#   source wine_prefix.sh; fresh_prefix WORK STANDIN_EXE RECORD
#
# Sets `wine`, `wineserver`, `appdata` (the prefix's roaming AppData folder, Unix path);
# defines `windows_path`, `wine_reg`, `stop_wine`, `start_wine`, `fail`, `pass`, and counts
# failures in `failures`.

export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY BAULOTSE_WINE_STARTED
wine=$(command -v wine64 || command -v wine || true)
if [[ -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64
  export WINELOADER=$wine
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() {
  echo "ok: $*"
}

# The prefix's Windows path of a Unix path (Wine maps drive Z: to /).
windows_path() {
  local p=$1
  echo "Z:${p//\//\\}"
}

stop_wine() {
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  "$wineserver" -w </dev/null >/dev/null 2>&1 || true
}

# Wine's helpers inherit the standard handles of the program that starts them and outlive
# it; the server and wineboot start them here with the null device (see scripts/wine-run).
start_wine() {
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$wine" wineboot </dev/null >/dev/null 2>&1
}

wine_reg() {
  "$wine" reg "$@" </dev/null >/dev/null 2>&1
}

# fresh_prefix WORK STANDIN_EXE RECORD: the stand-in browser appends every address it is
# handed to RECORD.
fresh_prefix() {
  local work=$1 standin=$2 record=$3
  export WINEPREFIX=$work/prefix
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$wine" wineboot --init </dev/null >/dev/null 2>&1
  wine_reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f &&
    wine_reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f ||
    { echo "could not set up the prefix $WINEPREFIX" >&2; return 1; }
  if wine_reg query 'HKLM\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' /v pv; then
    fail "the fresh prefix has the app-window runtime registered"
  fi

  # The stand-in browser as the handler of http links, the way a browser registers itself.
  local handler="\"$(windows_path "$standin")\" browser \"$(windows_path "$record")\" \"%1\""
  wine_reg add 'HKCR\http' /ve /d 'URL:HyperText Transfer Protocol' /f &&
    wine_reg add 'HKCR\http' /v 'URL Protocol' /d '' /f &&
    wine_reg add 'HKCR\http\shell\open\command' /ve /d "$handler" /f ||
    { echo "could not register the stand-in browser" >&2; return 1; }

  # Processes of the server that made the prefix keep the graphics driver they started with;
  # a fresh server puts every later window on the null driver.
  stop_wine
  start_wine

  appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -1)
  [[ -n $appdata ]] || { echo "no AppData folder in the prefix" >&2; return 1; }
}
