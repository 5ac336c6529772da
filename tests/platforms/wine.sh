#!/usr/bin/env bash
# Runs Windows programs under wine, headless, in a prefix of the tests' own.
#
#   wine.sh start PREFIX            make the prefix (the first time takes
#                                   several seconds) and start its server
#   wine.sh run PREFIX PROGRAM ARGS run a console program
#   wine.sh stop PREFIX             stop the prefix's server
set -euo pipefail
action=$1 prefix=$2
shift 2
for tool in wine wineboot wineserver; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/deps.sh" >&2; exit 1; }
done
# No display, no debug channels, and no offer to install Mono or Gecko.
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case $action in
  start)
    mkdir -p "$prefix"
    wineserver -k 2>/dev/null || true  # one left over from an interrupted run
    # The server and the services that wineboot starts outlive this script:
    # none of them may hold the caller's output open, or a test runner that
    # waits for the end of that output waits for them. The server is kept
    # between the tests, and goes two minutes after the last program even
    # when the stop step never comes.
    log=$prefix/start.log
    wineserver -p 120 </dev/null >"$log" 2>&1
    wineboot --init </dev/null >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    ;;
  run) exec wine "$@" </dev/null ;;
  stop) wineserver -k 2>/dev/null || true ;;
  *) echo "unknown action $action" >&2; exit 2 ;;
esac
