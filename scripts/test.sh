#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite.
#
#   scripts/test.sh                  every configuration: release (x86_64),
#                                    asan (sanitizers), armhf and armel (under qemu)
#   scripts/test.sh release armhf    only the named presets
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release asan armhf armel)
fi
cross=""
for p in "${presets[@]}"; do
  case "$p" in armhf|armel) cross="--cross" ;; esac
done
scripts/install-deps.sh $cross
for p in "${presets[@]}"; do
  echo "== $p"
  scripts/build.sh "$p"
  ctest --preset "$p"
done
bench/binary-size.sh
