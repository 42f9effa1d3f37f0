#!/usr/bin/env bash
# The whole render command against Blender's Cycles on the render benchmark's
# scene (nine 500,000-triangle spheres before a wall, 1920 x 1080, 4 spp, one
# shadow-casting sun; written by vr_render_identity_scenes as
# "sphere-grid-standard"). Cycles gets the same vertices and triangles through
# bench/vs_cycles_scene.py, direct light only. Each command runs whole, scene
# read to PNG written, the two alternately; the table gives medians of wall
# time, CPU time (user + system) and peak resident size, and their ratios.
# Needs Debian's blender (apt-get install blender); not part of the tests.
#
#   bench/vs_cycles.sh [RUNS]          (3 by default)
#
# VS_CYCLES_THREADS lists the thread counts ("1 N" by default, N the cores
# less two); VANTREL_RENDER names the renderer (build/release's by default).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-3}"
command -v blender > /dev/null || { echo "vs_cycles: blender is not installed (apt-get install blender)" >&2; exit 2; }
renderer="${VANTREL_RENDER:-$root/build/release/cli/vantrel-render}"
scenes="$root/build/release/bench/vr_render_identity_scenes"
all=$(( $(nproc) > 3 ? $(nproc) - 2 : 1 ))
threads="${VS_CYCLES_THREADS:-1 $all}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$scenes" "$work/scenes" > /dev/null
scene="$work/scenes/sphere-grid-standard"

python3 - "$renderer" "$scene" "$root/bench/vs_cycles_scene.py" "$work" "$runs" $threads <<'PY'
import json, os, statistics, subprocess, sys, tempfile

renderer, scene, script, work, runs, *thread_counts = sys.argv[1:]
job = json.load(open(os.path.join(scene, "job.json")))

def run(argv):
    """Wall seconds, CPU seconds and peak resident MiB of one whole command."""
    # A file, not a pipe, takes its error output: nothing reads it before the wait.
    with tempfile.TemporaryFile() as stderr:
        t0 = os.times().elapsed
        child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=stderr)
        _, status, usage = os.wait4(child.pid, 0)
        wall = os.times().elapsed - t0
        stderr.seek(0)
        errors = stderr.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"vs_cycles: {argv[0]} failed:\n{errors}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

def vantrel(threads):
    job["threads"] = threads
    job_path = os.path.join(work, f"job-{threads}.json")
    json.dump(job, open(job_path, "w"))
    out = os.path.join(work, "vantrel-out")
    subprocess.run(["rm", "-rf", out], check=True)  # a fresh output: no resume
    return run([renderer, "render", os.path.join(scene, "package"), job_path, out])

def cycles(threads):
    return run(["blender", "-b", "--factory-startup", "-noaudio", "-P", script, "--",
                os.path.join(scene, "package"), os.path.join(scene, "job.json"), str(threads),
                os.path.join(work, "cycles.png")])

results = {}
for r in range(int(runs)):
    for threads in map(int, thread_counts):
        pair = [("vantrel", vantrel), ("cycles", cycles)]
        if r % 2: pair.reverse()
        for name, command in pair:
            results.setdefault((threads, name), []).append(command(threads))

def median(threads, name, field):
    return statistics.median(m[field] for m in results[(threads, name)])

print(f"load average {os.getloadavg()[0]:.1f}; {runs} runs; medians")
print("| threads | vantrel wall s | Cycles wall s | wall ratio | vantrel CPU s | Cycles CPU s | CPU ratio "
      "| vantrel peak MiB | Cycles peak MiB | memory ratio |")
print("|---|---|---|---|---|---|---|---|---|---|")
for threads in map(int, thread_counts):
    v = [median(threads, "vantrel", f) for f in range(3)]
    c = [median(threads, "cycles", f) for f in range(3)]
    print(f"| {threads} | {v[0]:.2f} | {c[0]:.2f} | {v[0] / c[0]:.2f} | {v[1]:.2f} | {c[1]:.2f} | {v[1] / c[1]:.2f} "
          f"| {v[2]:.0f} | {c[2]:.0f} | {v[2] / c[2]:.2f} |")
PY
