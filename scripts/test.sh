#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the release
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# With --require-fixtures (as the CI runs it), a test whose shared samples or
# basisu tool are missing fails instead of being skipped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
case "${1:-}" in
  "" | --require-fixtures) ;;
  *) echo "usage: test.sh [--require-fixtures]" >&2; exit 2 ;;
esac
jobs="$(nproc)"
"$root/scripts/install-deps.sh"
for config in release sanitize; do
  "$root/scripts/build.sh" "$config" ${1:+"$1"}
  echo "== tests: $config" >&2
  ctest --test-dir "$root/build/$config" --output-on-failure --parallel "$jobs"
done
