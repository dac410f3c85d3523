#!/usr/bin/env bash
# Every benchmark, one line each: ./bench/run.sh <build-dir>
set -euo pipefail
BUILD=${1:?usage: bench/run.sh <build-dir>}
cd "$(dirname "$0")/.."

./bench/imaging.sh "$BUILD"
./bench/first_frame.sh "$(realpath "$BUILD")/yarvo-viewer"
# Every bench/*.bench.e2e.ts drives the test program, the real program with the page's test
# driver (figures in <build-dir>/bench-results/):
#   bridge: start-up, raw answers, byte-list arguments;
#   drawing: WebKit's drawing policies, to the first frame and painting a 12 MP JPEG;
#   viewer: a 500-image folder to its first image and last thumbnail, next 12 MP JPEG, 12 MP HEIC;
#   edits: slider step to the preview on screen and the longest blocked stretch of a 3 s slider
#          drag, on a 24 MP and a 2 MP photo;
#   lanes: a blur of a 200 MP PNG running while the page steps to photos not read yet, lists a
#          folder and reads a file (none waits for the blur), and lists the PNG's own folder;
#   organise: a 5,000-image folder: keystrokes in the search field, the mosaic's first screen, scrolling;
#   mosaic_search: keystrokes in the search field over a 5,000-image mosaic, to the narrowed list
#           drawn and to its thumbnails shown;
#   odd_walk: the web process' PSS and RSS every 100 steps of a walk through 500 damaged or
#           unusual files;
#   memory: resident size of the web, main and network processes while browsing the photos that
#           `make bench-peers` makes (skipped until they exist).
YARVO_BIN="$(realpath "$BUILD")/driven/yarvo-viewer" YARVO_BENCH=1 ./e2e/run.sh
