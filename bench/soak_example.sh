#!/usr/bin/env bash
# The renderer's own soak on the bundled example: a three-frame 64 x 64 job
# rendered again and again for SECONDS (90 by default), then the same job
# rendered once by the render command for comparison.
#
#   bench/soak_example.sh [SECONDS]
#
# Reports the final summary, the mean cycle time against one render command,
# and the mean cycle time of the first and last hundred cycles (it must not
# grow). VANTREL_RENDER names another vantrel-render binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
renderer="${VANTREL_RENDER:-$root/build/release/cli/vantrel-render}"
package="$root/examples/turntable"
seconds="${1:-90}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 - "$root/examples/jobs/turntable-small.json" "$work/job.json" <<'PY'
import json, sys
job = json.load(open(sys.argv[1]))
job.update(width=64, height=64, frameCount=3)
json.dump(job, open(sys.argv[2], "w"))
PY

status=0
"$renderer" soak "$package" "$work/job.json" "$work/soak" "$seconds" > /dev/null || status=$?

start=$(date +%s%N)
"$renderer" render "$package" "$work/job.json" "$work/render" > /dev/null
end=$(date +%s%N)

python3 - "$work/soak" "$status" "$start" "$end" <<'PY'
import json, sys
soak, status, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
summary = json.load(open(soak + "/summary.json"))
samples = [json.loads(line) for line in open(soak + "/samples.ndjson")]
render = (end - start) / 1e9
mib = 1 << 20
cycle = summary["elapsedSeconds"] / summary["cycles"]

def mean_cycle(rows, previous):
    return (rows[-1]["seconds"] - previous) / len(rows)

first = mean_cycle(samples[:100], 0.0)
last_rows = samples[-100:]
last = mean_cycle(last_rows, samples[-101]["seconds"] if len(samples) > 100 else 0.0)
print(f"soak exit code:         {status} (target 0)")
print(f"cycles:                 {summary['cycles']} in {summary['elapsedSeconds']:.1f} s")
print(f"peak / last resident:   {summary['peakResidentBytes'] / mib:.1f} / {summary['residentBytes'] / mib:.1f} MiB")
baseline = summary["steadyBaselineBytes"]
print(f"baseline:               {'none' if baseline is None else f'{baseline / mib:.1f} MiB'}")
print(f"slope:                  {summary['slopeBytesPerMinute'] / 1024:.1f} KiB/min (limit 1024)")
print(f"growth:                 {summary['steadyGrowthBytes'] / 1024:.1f} KiB")
print(f"passed:                 {summary['passed']}")
print(f"render command:         {render * 1000:.1f} ms")
print(f"mean cycle:             {cycle * 1000:.1f} ms ({cycle / render:.3f} of the render command, target <= 1)")
print(f"first / last 100:       {first * 1000:.1f} / {last * 1000:.1f} ms per cycle")
PY
