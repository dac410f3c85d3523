#!/usr/bin/env bash
# Runs the end-to-end tests: a virtual screen with a window manager, a session bus, and the
# real program driven through WebKitWebDriver by webdriverio.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${YARVO_BIN:?YARVO_BIN must name the built yarvo-viewer}"
export YARVO_BIN

if [ -z "${YARVO_E2E_INNER:-}" ]; then
  # Pick a free display number.
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/tmp/yarvo-xvfb-$n.log 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  YARVO_E2E_INNER=1 exec_status=0
  YARVO_E2E_INNER=1 dbus-run-session -- bash -c 'openbox >/dev/null 2>&1 & sleep 0.5; cd web && npx vitest run --config vitest.e2e.config.ts "$@"; s=$?; kill %1 2>/dev/null; exit $s' bash "$@" || exec_status=$?
  exit $exec_status
fi
