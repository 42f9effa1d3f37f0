#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the release
# build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"
for config in release sanitize; do
  "$root/scripts/build.sh" "$config"
  echo "== tests: $config" >&2
  ctest --test-dir "$root/build/$config" --output-on-failure --parallel "$jobs"
done
