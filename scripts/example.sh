#!/usr/bin/env bash
# Installs what is missing, builds, and renders the bundled example into a
# fresh build/example/ (an output directory belongs to the job that first
# used it, so an old one would refuse a changed job document).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
output="$root/build/example"
rm -rf "$output"
"$root/build/release/cli/vantrel-render" render "$root/examples/turntable" \
  "$root/examples/jobs/turntable.json" "$output" | grep -v '"kind":"progress"'
echo "Frames: $output/frame_000000.png ... $output/frame_000011.png (float twins: *.rgba32f)"
