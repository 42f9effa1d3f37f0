#!/usr/bin/env bash
# Checks that every program given loads libtbb from the directory given
# first (the TBB built with ThreadSanitizer), not from the system's.
# Arguments: that directory, then the programs.
set -euo pipefail
dir="$1"
shift
for program in "$@"; do
  loaded="$(ldd "$program" | awk '$1 == "libtbb.so.12" {print $3}')"
  [ "$(dirname "$loaded")" = "$dir" ] || { echo "$program loads libtbb.so.12 from '$loaded', not $dir" >&2; exit 1; }
done
