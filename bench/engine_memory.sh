#!/usr/bin/env bash
# Peak memory of loading a 1M-triangle native mesh in 1 and 1,000 groups,
# each step in a fresh process. P = peak growth of reading and parsing the
# payload, T = its size, R = what the built Engine holds, E = the Engine's
# peak growth. Target: E <= 1.25 x max(P, P - T + R) (text with document,
# then document with meshes, never a second copy).
#
# Then B, the bytes per triangle that a built Engine holds for a 500,000-
# triangle mesh with normals and uv0 in one group (target <= 100), also
# beyond what an Engine of a two-triangle mesh holds (the Embree device and
# the scheduler's threads).
#
#   bench/engine_memory.sh [TRIANGLES]
#
# VR_ENGINE_MEMORY names another vr_engine_memory binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tool="${VR_ENGINE_MEMORY:-$root/build/release/bench/vr_engine_memory}"
triangles="${1:-1000000}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for groups in 1 1000; do
  "$tool" write "$work/$groups" "$triangles" "$groups"
  read -r _ p _ t < <("$tool" parse "$work/$groups")
  read -r _ e _ r < <("$tool" engine "$work/$groups")
  awk -v g="$groups" -v p="$p" -v t="$t" -v e="$e" -v r="$r" 'BEGIN {
    mib = 1048576; bound = p; if (p - t + r > bound) bound = p - t + r
    printf "%d groups: P %.1f MiB, T %.1f MiB, R %.1f MiB, E %.1f MiB; E / max(P, P - T + R) = %.2f (target <= 1.25)\n",
           g, p / mib, t / mib, r / mib, e / mib, e / bound
  }'
done

"$tool" write "$work/large" 500000 1
"$tool" write "$work/small" 2 1
read -r _ _ _ r < <("$tool" engine "$work/large")
read -r _ _ _ r0 < <("$tool" engine "$work/small")
awk -v r="$r" -v r0="$r0" 'BEGIN {
  printf "500000 triangles: B %.1f bytes per triangle (target <= 100), %.1f beyond a two-triangle Engine\n",
         r / 500000, (r - r0) / 500000
}'
