#!/bin/sh
# Builds the fuzz targets with clang in their own tree and runs each one over a copy of its seed
# corpus for the given number of seconds. Fails when a target crashes.
#   tests/fuzz/run.sh <build-dir> <seconds>
set -eu

build=${1:?usage: run.sh <build-dir> <seconds>}
seconds=${2:?usage: run.sh <build-dir> <seconds>}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
jobs=${JOBS:-4}
[ "$jobs" -gt 4 ] && jobs=4

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DYARVO_FUZZ=ON -DYARVO_BUILD_TESTS=OFF -DYARVO_BUILD_BENCH=OFF >/dev/null

targets=""
for src in "$here"/*_fuzz.cpp; do
  targets="$targets $(basename "$src" .cpp)"
done
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
status=0
for target in $targets; do
  seeds="$here/corpus/${target%_fuzz}"
  corpus="$work/$target"
  mkdir -p "$corpus"
  [ -d "$seeds" ] && cp -R "$seeds"/. "$corpus"/
  echo "== $target: ${seconds}s over $(ls "$corpus" | wc -l) seeds"
  if ! (cd "$work" && "$build/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$target-" "$corpus"); then
    echo "== $target FAILED; reproducers:" >&2
    ls "$work" | grep "^$target-" >&2 || true
    mkdir -p "$build/fuzz-artifacts"
    cp "$work/$target-"* "$build/fuzz-artifacts/" 2>/dev/null || true
    status=1
  fi
  echo "== $target: corpus now $(ls "$corpus" | wc -l) inputs"
done
exit $status
