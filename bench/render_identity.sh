#!/usr/bin/env bash
# Whether two builds render the same bytes: every scene that
# vr_render_identity_scenes writes (the render benchmark's frame and small
# scenes of textures, normal maps, transparency, back faces and outlines) and
# the bundled example, rendered by both renderers; their frame files and PNG
# twins are compared by SHA-256. Exits 1 when any frame differs.
#
#   bench/render_identity.sh BASELINE_RENDERER
#
# VANTREL_RENDER names the renderer under test (build/release's by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 1 ] || { echo "usage: render_identity.sh BASELINE_RENDERER" >&2; exit 2; }
baseline="$1"
renderer="${VANTREL_RENDER:-$root/build/release/cli/vantrel-render}"
scenes="$root/build/release/bench/vr_render_identity_scenes"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$scenes" "$work/scenes" > /dev/null
mkdir -p "$work/scenes/example"
ln -s "$root/examples/turntable" "$work/scenes/example/package"
cp "$root/examples/jobs/turntable.json" "$work/scenes/example/job.json"

digests() { (cd "$1" && sha256sum frame_*); }

different=0
for scene in "$work"/scenes/*/; do
  name="$(basename "$scene")"
  for side in baseline test; do
    binary="$baseline"
    [ "$side" = test ] && binary="$renderer"
    "$binary" render "$scene/package" "$scene/job.json" "$work/$side/$name" > /dev/null
  done
  frames=$(ls "$work/test/$name"/frame_* | wc -l)
  if [ "$frames" -gt 0 ] && [ "$(digests "$work/baseline/$name")" = "$(digests "$work/test/$name")" ]; then
    printf '%-28s same (%d files)\n' "$name" "$frames"
  else
    printf '%-28s DIFFERENT\n' "$name"
    different=1
  fi
done
exit "$different"
