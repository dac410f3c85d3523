#!/usr/bin/env bash
# Launch to the page's first frame on screen, without a web driver: a pixel probe under Xvfb
# samples the screen (about every 100-150 ms) until the window shows something other than the
# empty screen, the bare window or a web view that has not drawn yet. One line per program given, the median of RUNS starts each:
#   bench/first_frame.sh <yarvo-viewer> [<another yarvo-viewer> ...]
set -uo pipefail
RUNS=${RUNS:-5}
[ $# -ge 1 ] || { echo "usage: bench/first_frame.sh <yarvo-viewer> ..." >&2; exit 2; }

probe() {
  local bin=$1 n=160 home
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  home=$(mktemp -d)
  mkdir -p "$home/.cache" "$home/.local/share" "$home/.config"
  DISPLAY=":$n" HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" MESA_SHADER_CACHE_DISABLE=true dbus-run-session -- bash -c '
    openbox >/dev/null 2>&1 & wm=$!
    sleep 0.5
    start=$(date +%s%N)
    "$0" >/dev/null 2>&1 & app=$!
    for _ in $(seq 1 300); do
      # Mean grey of the screen: 0 before the window, 242-243 for the bare window, at most a few
      # for a window whose web view has not drawn yet.
      v=$(import -silent -window root -resize 160x100 -colorspace gray -format "%[fx:mean*255]" info: 2>/dev/null)
      v=${v%.*}
      if [ -n "$v" ] && [ "$v" -gt 10 ] && [ "$v" != 242 ] && [ "$v" != 243 ]; then
        echo $(( ($(date +%s%N) - start) / 1000000 )); break
      fi
    done
    kill $app $wm 2>/dev/null; wait $app 2>/dev/null' "$bin" 2>/dev/null | tail -1
  kill $xvfb 2>/dev/null
  rm -rf "$home" 2>/dev/null
}

declare -A times
for _ in $(seq 1 "$RUNS"); do
  for bin in "$@"; do times[$bin]+="$(probe "$bin") "; done  # interleaved: the same load for each
done
for bin in "$@"; do
  read -ra t <<<"${times[$bin]}"
  median=$(printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  echo "launch to first frame (pixel probe, no driver): median ${median} ms (runs: ${t[*]}) $bin"
done
