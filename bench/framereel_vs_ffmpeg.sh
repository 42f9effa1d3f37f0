#!/usr/bin/env bash
# Encodes the same generated PNG frames with framereel and with the ffmpeg
# command line (libx264 at its default settings, 4:2:0) and prints the median
# wall-clock time of each, their ratio and each one's peak resident memory.
#
#   bench/framereel_vs_ffmpeg.sh [WIDTH HEIGHT FPS COUNT RUNS]
#
# Defaults: 1920 1080 30 300 5. PIXEL_FORMAT=rgba writes frames with an alpha
# channel instead of RGB; FRAMEREEL names another framereel binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
framereel="${FRAMEREEL:-$root/build/release/framereel/framereel}"
width="${1:-1920}" height="${2:-1080}" fps="${3:-30}" count="${4:-300}" runs="${5:-5}"
pixelFormat="${PIXEL_FORMAT:-rgb24}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames"
# A moving test pattern, so that the encoder has real motion to work on.
ffmpeg -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=$fps" -frames:v "$count" \
  -pix_fmt "$pixelFormat" "$work/frames/frame%03d.png"

# Runs a command, appends its wall-clock seconds to the file $1 and its peak
# resident kilobytes to $1.rss.
measure() {
  local log="$1"
  shift
  rm -f "$work"/out-*.mp4
  local start="$EPOCHREALTIME"
  /usr/bin/time -f %M -o "$work/rss" "$@"
  local end="$EPOCHREALTIME"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >>"$log"
  cat "$work/rss" >>"$log.rss"
}

median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Alternate the two so that both see the same machine load.
for _ in $(seq "$runs"); do
  measure "$work/framereel.s" "$framereel" "$work/frames" "$work/out-framereel.mp4" "$width" "$height" "$fps" "$count"
  measure "$work/ffmpeg.s" ffmpeg -v error -framerate "$fps" -i "$work/frames/frame%03d.png" -c:v libx264 \
    -pix_fmt yuv420p "$work/out-ffmpeg.mp4"
done

ours="$(median "$work/framereel.s")"
theirs="$(median "$work/ffmpeg.s")"
echo "$count frames of ${width}x${height} ($pixelFormat PNG) at $fps fps, median of $runs runs:"
echo "  framereel $ours s, peak RSS $(median "$work/framereel.s.rss") KiB   (runs: $(paste -sd' ' "$work/framereel.s"))"
echo "  ffmpeg    $theirs s, peak RSS $(median "$work/ffmpeg.s.rss") KiB   (runs: $(paste -sd' ' "$work/ffmpeg.s"))"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "  ffmpeg time / framereel time = %.3f (above 1: framereel is faster)\n", b / a }'
