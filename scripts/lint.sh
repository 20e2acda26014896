#!/usr/bin/env bash
# Checks the layout of every C++ file with clang-format; with --tidy also
# runs clang-tidy (the checks in .clang-tidy) over the sources, using the
# compile commands of build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files laid out"
if [ "${1:-}" = "--tidy" ]; then
  mapfile -t sources < <(git ls-files 'src/*.cpp')
  clang-tidy -p build/release --quiet "${sources[@]}"
fi
