#!/usr/bin/env bash
# Runs the benchmarks (not tests). Figures are printed and kept in <build-dir>/bench-results/.
#   bench/run.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export YARVO_BIN="$build/yarvo-viewer"

# Every bench/*.bench.e2e.ts drives the real program:
#   bridge: start-up, raw answers, byte-list arguments;
#   viewer: a 500-image folder to its first image and last thumbnail, next 12 MP JPEG, 12 MP HEIC.
YARVO_BENCH=1 ./e2e/run.sh
