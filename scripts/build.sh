#!/usr/bin/env bash
# Configures and builds one preset (default: release) into build/<preset>:
# everything, or only the named targets.
#
#   scripts/build.sh [preset] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
shift || true
targets=()
if [ $# -gt 0 ]; then
  targets=(--target "$@")
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "${targets[@]}"
