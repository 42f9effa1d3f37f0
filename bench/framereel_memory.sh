#!/usr/bin/env bash
# Peak resident memory of framereel for videos of 30, 100 and 1,800 frames of
# the same generated frames: it should not grow with the frame count. (x264's
# look-ahead at its default settings holds several dozen frames, so a video
# shorter than that never fills it and stays lower.)
#
#   bench/framereel_memory.sh [WIDTH HEIGHT]
#
# Defaults: 640 360. FRAMEREEL names another framereel binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
framereel="${FRAMEREEL:-$root/build/release/framereel/framereel}"
width="${1:-640}" height="${2:-360}" fps=30

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/frames"
ffmpeg -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=$fps" -frames:v 1800 "$work/frames/frame%03d.png"

for count in 30 100 1800; do
  rm -f "$work/out.mp4"
  /usr/bin/time -f %M -o "$work/rss" "$framereel" "$work/frames" "$work/out.mp4" "$width" "$height" "$fps" "$count"
  echo "$count frames of ${width}x${height}: peak RSS $(cat "$work/rss") KiB"
done
