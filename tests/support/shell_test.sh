# Shared by the shell tests (sourced with the source folder as $1): a scratch folder removed on
# exit, failure counting, and a stand-in for the built program that records its arguments.
set -uo pipefail
src=$(cd "${1:?source folder}" && pwd)
# A test started from within make must not inherit make's options or the variables it exports.
unset MAKEFLAGS MFLAGS MAKELEVEL ARGS YARVO_RUN_ARG PREFIX DESTDIR

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# $tmp/build/yarvo-viewer: writes how many arguments it got to $tmp/count and the arguments, one
# a line, to $tmp/args (the count last, so that it shows the run is complete).
mkdir -p "$tmp/build"
cat > "$tmp/build/yarvo-viewer" <<EOF
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done > "$tmp/args"
echo "\$#" > "$tmp/count.tmp" && mv "$tmp/count.tmp" "$tmp/count"
EOF
chmod +x "$tmp/build/yarvo-viewer"
received_count() { cat "$tmp/count" 2>/dev/null; }
received_args() { cat "$tmp/args" 2>/dev/null; }

finish() { # $1: what was tested
  [ "$failures" = 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}
