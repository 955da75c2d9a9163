# The Wine loader and server to use. The 64-bit loader is called directly:
# Debian's "wine" script prefers the 32-bit loader whenever it is installed,
# and on kernels without 32-bit support that loader cannot even start.
WINE=${WINE:-}
if [ -z "$WINE" ]; then
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { WINE=$candidate; break; }
  done
fi
WINESERVER=${WINESERVER:-}
if [ -z "$WINESERVER" ]; then
  for candidate in /usr/lib/wine/wineserver64 "$(command -v wineserver)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { WINESERVER=$candidate; break; }
  done
fi
export WINE WINESERVER
