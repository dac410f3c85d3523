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

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

dbus-run-session -- bash -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
  cd web && npx vitest run --config vitest.e2e.config.ts "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status' bash "$@" 2> >(grep -v "^dbus-daemon" >&2)
