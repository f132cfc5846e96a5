#!/bin/sh
# Readies the Wine prefix the Windows tests run in (WINEPREFIX), then starts Wine's own
# services, so that each test program that follows finds them running.
#   wine_prefix.sh <wine64> <wineserver>
# The first start makes the prefix, which takes seconds; tests started at once would all
# try to make it. Windows are left unmanaged: on an X server without a window manager
# (bare Xvfb) Wine would wait two seconds for one at every top-level window it hides.
# The services are started with their output going nowhere: started by a test instead,
# they would hold its output open and ctest would wait for them after every test.
set -eu
wine="$1"
wineserver="$2"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i </dev/null
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null
  "$wineserver" -w
fi
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
