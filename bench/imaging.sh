#!/usr/bin/env bash
# Image core against the reference tools, in one run on the same photographs:
#   - generate_thumbnails over the set  vs  vipsthumbnail (one process per file, 8 at a time)
#                                       vs  ImageMagick convert -thumbnail (the same way)
#   - one 24 MP JPEG thumbnail on one core
#   - rotate_image on a 24 MP JPEG      vs  vips rot at the same quality, then a rename
#   - adjust_image and filter_image "sharpen" on the same file, against the rotate time
# The photo set is made from photographs shipped in Debian packages, joined 2 × 2 into 12 to
# 24 MP JPEGs. Usage: bench/imaging.sh <build-dir>
set -euo pipefail

BUILD=$(cd "${1:?usage: bench/imaging.sh <build-dir>}" && pwd)
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${YARVO_BENCH_WORK:-$BUILD/bench-imaging}
PHOTOS=$WORK/photos
OUT=$WORK/out
RUNS=${YARVO_BENCH_RUNS:-5}  # at least 2: the figures are medians
JOBS=8
CONVERT=/usr/bin/convert  # ImageMagick itself
mkdir -p "$WORK" "$OUT" "$ROOT/bench/results"
RESULT=$ROOT/bench/results/imaging-$(date -u +%Y%m%dT%H%M%SZ).txt

# --- photographs ---------------------------------------------------------------------------
PACKAGES=(mate-backgrounds plasma-workspace-wallpapers)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=$([ "$(id -u)" = 0 ] || echo sudo)
  echo "Installing ${missing[*]} for the photo set"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The largest JPEG of each wallpaper, and the nature photographs.
mapfile -t SOURCES < <(
  { for d in /usr/share/wallpapers/*/contents/images; do
      ls -S "$d"/*.jpg 2>/dev/null | head -n 1 || true
    done
    ls /usr/share/backgrounds/mate/nature/*.jpg 2>/dev/null || true; } | sort)
[ ${#SOURCES[@]} -ge 4 ] || { echo "not enough photographs found" >&2; exit 1; }

# 30 JPEGs (quality 90, as a camera writes them) of 24, 20, 16 and 12 MP, each four
# photographs side by side, cut to 3:2 or 4:3 tiles; photo_00 is 24 MP.
TILES=("3000 2000" "2736 1824" "2304 1728" "2000 1500")
if [ ! -f "$PHOTOS/.complete" ]; then
  rm -rf "$PHOTOS" && mkdir -p "$PHOTOS" "$WORK/tiles"
  n=${#SOURCES[@]}
  for i in $(seq 0 29); do
    read -r tw th <<<"${TILES[$((i % 4))]}"
    parts=()
    for k in 0 1 2 3; do
      src=${SOURCES[$(((i * 4 + k) % n))]}
      tile=$WORK/tiles/t$k.v
      vips thumbnail "$src" "$tile" "$tw" --height "$th" --crop centre --size both
      parts+=("$tile")
    done
    vips arrayjoin "${parts[*]}" "$PHOTOS/photo_$(printf %02d "$i").jpg[Q=90,strip]" --across 2
  done
  rm -rf "$WORK/tiles"
  touch "$PHOTOS/.complete"
fi
LARGE=$PHOTOS/photo_00.jpg
COUNT=$(ls "$PHOTOS"/*.jpg | wc -l)

# --- timing helpers ------------------------------------------------------------------------
now_ms() { date +%s%N | awk '{ printf "%.3f", $1 / 1e6 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# time_median "setup command" "timed command": the median of RUNS runs, in milliseconds.
time_median() {
  local setup=$1 cmd=$2 t0 t1
  for _ in $(seq "$RUNS"); do
    eval "$setup"
    t0=$(now_ms)
    eval "$cmd"
    t1=$(now_ms)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
  done | median
}

# --- our figures (Google Benchmark, medians of the repetitions) ----------------------------
BENCH=$BUILD/imaging_bench
[ -x "$BENCH" ] || cmake --build "$BUILD" --target imaging_bench -j4 >/dev/null
run_bench() {  # run_bench <filter> [prefix command...]: prints "name median_ms" lines
  local filter=$1
  shift
  YARVO_BENCH_PHOTOS=$PHOTOS YARVO_BENCH_LARGE=$LARGE YARVO_BENCH_SCRATCH=$WORK \
    "$@" "$BENCH" --benchmark_filter="$filter" --benchmark_repetitions="$RUNS" \
    --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
    jq -r '.benchmarks[] | select(.aggregate_name == "median")
             | "\(.run_name | sub("/real_time$"; "")) \(.real_time)"'
}
OURS=$(run_bench 'BM_GenerateThumbnails|BM_RotateImage|BM_AdjustImage|BM_FilterSharpen')
ONE_CORE=$(run_bench 'BM_GenerateThumbnailOneLarge' taskset -c 0)
ours() { awk -v n="$1" '$1 == n { print $2 }' <<<"$OURS"; }
T_THUMBS=$(ours BM_GenerateThumbnails)
T_ROTATE=$(ours BM_RotateImage)
T_ADJUST=$(ours BM_AdjustImage)
T_SHARPEN=$(ours BM_FilterSharpen)
T_ONE=$(awk '{ print $2 }' <<<"$ONE_CORE")

# --- reference tools -------------------------------------------------------------------------
list_photos() { ls "$PHOTOS"/*.jpg; }
T_VIPSTHUMB=$(time_median "rm -f $OUT/*" \
  "list_photos | xargs -P $JOBS -n 1 vipsthumbnail -s 300 -o '$OUT/%s.jpg[Q=80,strip]'")
T_CONVERT=$(time_median "rm -f $OUT/*" \
  "list_photos | xargs -P $JOBS -n 1 sh -c '$CONVERT -define jpeg:size=600x600 \"\$1\" -thumbnail 300x300 -quality 80 \"$OUT/\$(basename \"\$1\")\"' convert")
T_VIPSROT=$(time_median "cp '$LARGE' '$WORK/rot.jpg'" \
  "vips rot '$WORK/rot.jpg' '$WORK/rot.tmp.jpg[Q=100,strip]' d90 && mv '$WORK/rot.tmp.jpg' '$WORK/rot.jpg'")

# --- report ----------------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ips() { awk -v n="$COUNT" -v t="$1" 'BEGIN { printf "%.1f", n * 1000 / t }'; }
{
  echo "Image core benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores (machine shared; figures are medians of $RUNS runs)"
  echo "Photo set: $COUNT JPEGs of 12-24 MP (quality 90) joined from ${#SOURCES[@]} packaged photographs"
  echo
  printf '%-52s %10s %10s\n' "thumbnails of the set (300 px, quality 80)" "ms" "images/s"
  printf '%-52s %10.1f %10s\n' "  generate_thumbnails (worker pool)" "$T_THUMBS" "$(ips "$T_THUMBS")"
  printf '%-52s %10.1f %10s\n' "  vipsthumbnail, one process per file, $JOBS at a time" "$T_VIPSTHUMB" "$(ips "$T_VIPSTHUMB")"
  printf '%-52s %10.1f %10s\n' "  convert -thumbnail, one process per file, $JOBS at a time" "$T_CONVERT" "$(ips "$T_CONVERT")"
  echo "  speed-up over vipsthumbnail: $(ratio "$T_VIPSTHUMB" "$T_THUMBS")x (target >= 1.5)"
  echo "  speed-up over convert:       $(ratio "$T_CONVERT" "$T_THUMBS")x (target >= 2)"
  printf '%-52s %10.1f ms (target < 60)\n' "one 24 MP JPEG thumbnail on one core" "$T_ONE"
  echo
  printf '%-52s %10.1f ms\n' "rotate_image 90, 24 MP JPEG" "$T_ROTATE"
  printf '%-52s %10.1f ms\n' "vips rot d90 Q=100 + rename" "$T_VIPSROT"
  echo "  ratio rotate_image / vips rot: $(ratio "$T_ROTATE" "$T_VIPSROT") (target <= 1.0)"
  printf '%-52s %10.1f ms  (%s x rotate, target <= 1.5)\n' "adjust_image 20/15/-10" "$T_ADJUST" "$(ratio "$T_ADJUST" "$T_ROTATE")"
  printf '%-52s %10.1f ms  (%s x rotate, target <= 1.5)\n' "filter_image sharpen 10" "$T_SHARPEN" "$(ratio "$T_SHARPEN" "$T_ROTATE")"
} | tee "$RESULT"
echo "(saved in ${RESULT#"$ROOT"/})"
