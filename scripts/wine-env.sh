# Sourced by scripts/test, scripts/bench and scripts/demo: a virtual display
# and the build folder's Wine prefix with its services running.
# Order matters: the display must exist before the prefix's wineserver starts,
# and Wine's services must run before ctest, or they inherit its output pipe.
source "$(dirname "${BASH_SOURCE[0]}")/../cmake/wine-tools.sh"

wine_env_start() {
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d"
  # A wineserver left from an earlier run may have started without this
  # display; end it so the prefix starts again with ours.
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # wineboot has been seen to make the prefix and then wait for ever, with
    # no processor time; ending it then left a prefix that served the whole
    # demo. The server started below ends whatever it left.
    if ! timeout 300 "$WINE" wineboot -i </dev/null >/dev/null 2>&1; then
      echo "wine-env: wineboot did not end within 300 s (or failed); its programs are ended and the run goes on" >&2
      "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    fi
  elif [ -x /usr/lib/wine/wine ] && [ ! -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] &&
       "$(dirname "${BASH_SOURCE[0]}")/probe-32bit" >/dev/null; then
    # A prefix made before wine32 was installed has no 32-bit system yet.
    "$WINE" wineboot -u </dev/null >/dev/null 2>&1 || true
  fi
  # Wine links the profile's Desktop, Documents... to the host user's home;
  # the links and files our programs make there belong inside the prefix,
  # never in the home folder that other builds' prefixes share.
  local profile="$WINEPREFIX/drive_c/users/$(id -un)" link
  for link in "$profile"/*; do
    if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
  done
  # Without a window manager, Wine waits about two seconds whenever a managed
  # window is hidden or destroyed; unmanaged windows close at once.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
  # The server those started ends a few seconds after its last program, and
  # Wine's services end with it. Then every test program would start them
  # anew, they would inherit its output pipe, and ctest would wait for them
  # until the server ended again. So: one persistent server for the whole
  # run, and its services started here, detached from every caller.
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # The same holds for the desktop process, which ends with the last window
  # of a program and is started again by the next program that shows one:
  # one desktop for the whole run, started here.
  "$WINE" explorer.exe /desktop </dev/null >/dev/null 2>&1 &
  for i in $(seq 600); do wine_env_has_desktop && break; sleep 0.1; done
}

# True when the desktop process of this prefix runs.
wine_env_has_desktop() {
  local p
  for p in $(pgrep -f 'explorer.exe /desktop'); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

wine_env_stop() {
  "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
  fi
}
