#!/usr/bin/env bash
# Checks the layout of every C++ file with clang-format; with --tidy also
# runs clang-tidy (the checks in .clang-tidy, every finding an error) over
# the sources, with the compile commands of the release configuration
# written to a folder of its own (build/tidy: configured, never built), so
# that a build running beside it never rewrites them under it.
#
# clang-tidy must be able to read g++ 12's standard library (its
# <source_location> needs clang 15 or later), so the newest clang-tidy on
# the machine is used.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run -Werror "${files[@]}"
echo "clang-format: ${#files[@]} files laid out"
if [ "${1:-}" != "--tidy" ]; then
  exit 0
fi
tidy=""
for candidate in clang-tidy-19 clang-tidy-18 clang-tidy-17 clang-tidy-16 clang-tidy-15; do
  if command -v "$candidate" >/dev/null; then
    tidy="$candidate"
    break
  fi
done
if [ -z "$tidy" ]; then
  echo "lint: no clang-tidy of version 15 or later (scripts/install-deps.sh installs one)" >&2
  exit 1
fi
[ -f build/tidy/compile_commands.json ] || cmake --preset release -B build/tidy >/dev/null
mapfile -t sources < <(git ls-files 'src/*.cpp')
# g++-only warning options in the compile commands are not clang's business.
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 "$tidy" -p build/tidy --quiet --warnings-as-errors='*' \
    --extra-arg=-Wno-unknown-warning-option
echo "$tidy: ${#sources[@]} sources checked"
