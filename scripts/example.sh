#!/usr/bin/env bash
# Installs what is missing, builds, and runs the renderer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
"$root/build/release/cli/vantrel-render" self-test
"$root/build/release/cli/vantrel-render" capabilities
