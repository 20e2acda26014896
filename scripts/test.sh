#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite.
#
#   scripts/test.sh                  every configuration: release (x86_64),
#                                    asan (sanitizers, and the fuzz targets'
#                                    stored inputs), armhf (under qemu) and
#                                    armel (its end-to-end tests, under qemu)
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
  start=$SECONDS
  scripts/build.sh "$p"
  echo "== $p built in $((SECONDS - start)) s"
  start=$SECONDS
  ctest --preset "$p"
  echo "== $p tested in $((SECONDS - start)) s"
done
bench/binary-size.sh
