#!/usr/bin/env bash
# Installs what is needed, builds a preset (default: release) and runs all
# of its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
scripts/install-deps.sh
scripts/build.sh "$preset"
ctest --preset "$preset"
