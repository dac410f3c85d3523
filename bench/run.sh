#!/usr/bin/env bash
# Runs the benchmarks (not tests). Figures are printed and kept in <build-dir>/bench-results/.
#   bench/run.sh <build-dir>
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export YARVO_BIN="$build/yarvo-viewer"

# Bridge: start-up, raw answers, byte-list arguments (drives the real program).
YARVO_BENCH=1 ./e2e/run.sh
