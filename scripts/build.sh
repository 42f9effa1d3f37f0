#!/usr/bin/env bash
# Configures and builds one configuration: release (default) or sanitize.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
config="${1:-release}"
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DVR_SANITIZE=ON -DVR_BENCHMARKS=OFF) ;;
  *) echo "usage: build.sh [release|sanitize]" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$root/build/$config" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$config" --parallel
