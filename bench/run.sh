#!/usr/bin/env bash
# Every benchmark, one line each: ./bench/run.sh <build-dir>
set -euo pipefail
BUILD=${1:?usage: bench/run.sh <build-dir>}
cd "$(dirname "$0")/.."

./bench/imaging.sh "$BUILD"
