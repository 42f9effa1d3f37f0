#!/usr/bin/env bash
# Configures and builds one configuration: release (default), sanitize
# (AddressSanitizer and UndefinedBehaviorSanitizer) or tsan (ThreadSanitizer,
# against a TBB built with it that scripts/tsan-deps.sh builds when missing).
# With --require-fixtures, tests whose shared samples or basisu tool are
# missing fail instead of being skipped (the CI's choice).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage() { echo "usage: build.sh [release|sanitize|tsan] [--require-fixtures]" >&2; exit 2; }
config="${1:-release}"
case "$config" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DVR_SANITIZE=ON -DVR_BENCHMARKS=OFF) ;;
  tsan)
    tbb="$("$root/scripts/tsan-deps.sh")"
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR_TSAN=ON -DVR_BENCHMARKS=OFF "-DTBB_DIR=$tbb/lib/cmake/TBB") ;;
  *) usage ;;
esac
case "${2:-}" in
  "") flags+=(-DVR_REQUIRE_FIXTURES=OFF) ;;
  --require-fixtures) flags+=(-DVR_REQUIRE_FIXTURES=ON) ;;
  *) usage ;;
esac
cmake -S "$root" -B "$root/build/$config" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$config" --parallel
