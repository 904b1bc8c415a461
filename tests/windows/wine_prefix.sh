#!/bin/sh
# Makes (setup) or removes (cleanup) the throwaway Wine prefix of one test run.
# Usage: wine_prefix.sh setup|cleanup --prefix PREFIX
set -eu
if [ $# -ne 3 ] || [ "$2" != --prefix ]; then
  echo "usage: $0 setup|cleanup --prefix PREFIX" >&2
  exit 2
fi
action=$1 prefix=$3
export WINEPREFIX="$prefix" WINEDEBUG=-all
case $action in
  setup)
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # One server for the whole run, started first: every Wine start without a
    # running server pays seconds to bring one up, and the helper processes
    # that wineboot starts (services, devices) then stay with it, on
    # /dev/null, instead of being started later by a test with its pipes.
    wineserver --persistent </dev/null >/dev/null 2>&1
    wineboot --init </dev/null >/dev/null 2>&1
    # No display here: Wine's null graphics driver, instead of a driver that
    # fails to load and a wait of seconds each time a GUI program (an
    # installer) starts.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    ;;
  cleanup)
    wineserver --kill 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    ;;
  *)
    echo "usage: $0 setup|cleanup --prefix PREFIX" >&2
    exit 2 ;;
esac
