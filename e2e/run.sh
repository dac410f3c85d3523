#!/usr/bin/env bash
# Runs the end-to-end tests: a virtual screen (Xvfb) with a window manager (openbox), a session
# bus (so that a second launch reaches the first), and the real program driven through
# WebKitWebDriver by webdriverio. Extra arguments go to vitest (e.g. a test file).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${YARVO_BIN:?YARVO_BIN must name the built yarvo-viewer}"
export YARVO_BIN NO_AT_BRIDGE=1

# The tests import webdriverio from the page's packages.
ln -sfn ../web/node_modules e2e/node_modules

# Xvfb picks a free display itself and writes its number once it listens, so that two runs at
# once never share a screen. Its own messages go to a log shown only when it fails to start.
work=$(mktemp -d)
xvfb_log="$work/xvfb.log"
mkfifo "$work/display"
exec {display_fd}<>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1600x1000x24 -nolisten tcp >"$xvfb_log" 2>&1 &
xvfb_pid=$!
cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
n=""
if ! read -r -t 20 n <&"$display_fd" || [ -z "$n" ]; then
  echo "Xvfb did not start:" >&2
  cat "$xvfb_log" >&2
  exit 1
fi
exec {display_fd}<&-
export DISPLAY=":$n"

# The session bus's own chatter is filtered from the run's errors; the filter is waited for, so
# that nothing it passes on arrives after the run has ended.
status=0
dbus-run-session -- bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
  cd web && node_modules/.bin/vitest run --config vitest.e2e.config.ts "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status' bash "$@" 2> >(grep -v "^dbus-daemon" >&2; echo done >"$work/filter-done") || status=$?
for _ in $(seq 1 100); do [ -e "$work/filter-done" ] && break; sleep 0.05; done
exit "$status"
