#!/usr/bin/env bash
# The worker's cost per frame over the render command: the bundled example
# (24 frames of 1280x720) rendered once by `render` and once by `worker`
# with a host that releases every leased frame at once. Each is run twice,
# alternately, and the faster run counts.
#
#   bench/worker_overhead.sh [SPP]
#
# SPP (default 1, one shutter step) keeps the run short; the overhead does
# not depend on it, but on a busy machine the run-to-run spread of the
# render time can hide it.
# VANTREL_RENDER names another vantrel-render binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${VANTREL_RENDER:-$root/build/release/cli/vantrel-render}"
package="$root/examples/turntable"
spp="${1:-1}" frames=24

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed -e 's/"width": [0-9]*/"width": 1280/' -e 's/"height": [0-9]*/"height": 720/' \
    -e "s/\"frameCount\": [0-9]*/\"frameCount\": $frames/" -e "s/\"spp\": [0-9]*/\"spp\": $spp/" \
    -e 's/"steps": [0-9]*/"steps": 1/' \
    "$root/examples/jobs/turntable.json" | tr -d '\n' > "$work/job.json"
job="$(cat "$work/job.json")"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }

run_render() {
  local start; start=$(now)
  "$bin" render "$package" "$work/job.json" "$1" > /dev/null
  elapsed "$start"
}

# A host on the worker's pipes: submit the job, release each frame as it
# is announced, shut down once the job has completed.
run_worker() {
  local output=$1 line session start seconds generation
  coproc worker { "$bin" worker "$package" "$output"; }
  local to="${worker[1]}" from="${worker[0]}"
  echo '{"command":"handshake","payload":{"clientVersion":"0.6.0"},"requestId":"hello","schemaVersion":"0.6.0","sessionId":null}' >&"$to"
  read -r line <&"$from"
  session=$(grep -o '"sessionId":"native_[0-9a-f]*"' <<<"$line" | head -1 | cut -d'"' -f4)
  start=$(now)
  echo "{\"command\":\"submitJob\",\"payload\":{\"job\":$job},\"requestId\":\"submit\",\"schemaVersion\":\"0.6.0\",\"sessionId\":\"$session\"}" >&"$to"
  while read -r line <&"$from"; do
    case "$line" in
      *'"kind":"finalFrame"'*)
        generation=$(grep -o '"bufferGeneration":[0-9]*' <<<"$line" | cut -d: -f2)
        echo "{\"command\":\"frameConsumed\",\"payload\":{\"bufferGeneration\":$generation,\"bufferId\":\"frame0\"},\"requestId\":\"release-$generation\",\"schemaVersion\":\"0.6.0\",\"sessionId\":\"$session\"}" >&"$to" ;;
      *'"state":"completed"'*) break ;;
      *'"state":"failed"'*|*'"error":{'*) echo "worker failed: ${line:0:300}" >&2; exit 1 ;;
    esac
  done
  seconds=$(elapsed "$start")
  echo '{"command":"shutdown","payload":{},"requestId":"bye","schemaVersion":"0.6.0","sessionId":"'"$session"'"}' >&"$to"
  wait "$worker_PID" || true
  echo "$seconds"
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }

render1=$(run_render "$work/r1"); worker1=$(run_worker "$work/w1")
render2=$(run_render "$work/r2"); worker2=$(run_worker "$work/w2")
render=$(min "$render1" "$render2") worker=$(min "$worker1" "$worker2")

echo "render: ${render1} s, ${render2} s; worker: ${worker1} s, ${worker2} s ($frames frames of 1280x720, spp $spp)"
echo "$render $worker $frames" | awk '{
  frame = $1 / $3 * 1000; overhead = ($2 - $1) / $3 * 1000
  printf "render frame time %.1f ms; worker overhead per frame %.2f ms (%.1f%% of the frame time)\n", frame, overhead, 100 * overhead / frame }'
