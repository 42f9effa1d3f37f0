#!/usr/bin/env bash
# What a resume costs: renders the 8-frame 640 x 360 job of the example into
# a fresh directory, then runs the same command again. The second run renders
# no shutter sample (no "progress" line): it reads and hashes the frames the
# checkpoint lists, checks their PNG twins and announces them again.
#
#   bench/resume_cost.sh
#
# VANTREL_RENDER names another vantrel-render binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
renderer="${VANTREL_RENDER:-$root/build/release/cli/vantrel-render}"
package="$root/examples/turntable"
job="$root/examples/jobs/turntable-640.json"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

seconds() { date +%s.%N; }

start=$(seconds)
"$renderer" render "$package" "$job" "$work/out" > "$work/fresh.ndjson"
fresh=$(echo "$(seconds) - $start" | bc -l)

start=$(seconds)
"$renderer" render "$package" "$job" "$work/out" > "$work/resume.ndjson"
resume=$(echo "$(seconds) - $start" | bc -l)

start=$(seconds)
sha256sum "$work"/out/frame_* > /dev/null
hashing=$(echo "$(seconds) - $start" | bc -l)

printf 'fresh render:   %.3f s\n' "$fresh"
printf 'resume:         %.3f s\n' "$resume"
printf 'resume / fresh: %.4f (target <= 0.10)\n' "$(echo "$resume / $fresh" | bc -l)"
printf 'sha256sum over the %d frame files: %.3f s\n' "$(ls "$work"/out/frame_* | wc -l)" "$hashing"
echo "progress lines of the resume: $(grep -c '"kind":"progress"' "$work/resume.ndjson" || true) (target 0)"
