#!/bin/sh
# Starts the program with no display to open: it must say why on the standard error stream
# ("Failed to setup app: " and the reason, then the hint) and exit with status 101.
# Usage: start_without_display.sh PROGRAM
set -u
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/cache" "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
  XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
  "$program" >"$scratch/out" 2>"$scratch/err" </dev/null
status=$?
fail() {
  echo "$1"
  echo "--- standard error:"
  cat "$scratch/err"
  exit 1
}
[ "$status" -eq 101 ] || fail "exit status $status, not 101"
first=$(grep -n 'Failed to setup app: ' "$scratch/err" | head -n 1)
[ -n "$first" ] || fail "no start-up failure line"
case "$first" in
  *"Failed to setup app: "?*) ;;
  *) fail "the start-up failure line gives no reason" ;;
esac
line=${first%%:*}
hint=$(sed -n "$((line + 1))p" "$scratch/err")
case "$hint" in
  "cannot open display: "*) ;;
  *) fail "the hint does not follow the start-up failure line" ;;
esac
echo "ok"
