#!/usr/bin/env bash
# Prints the stripped size of each built plugin executable under build/.
# The budget for the static armhf program is 2.5 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
budget=$((5 * 1024 * 1024 / 2))
printf '%-10s %12s %12s\n' preset bytes stripped
for binary in build/*/asset_agent_plugin; do
  [ -f "$binary" ] || continue
  preset=$(basename "$(dirname "$binary")")
  case "$(file -b "$binary")" in
    *ARM*) strip=arm-linux-gnueabihf-strip ;;
    *) strip=strip ;;
  esac
  tmp=$(mktemp)
  "$strip" -o "$tmp" "$binary"
  size=$(stat -c %s "$tmp")
  rm -f "$tmp"
  note=""
  if [ "$preset" = armhf ] && [ "$size" -gt "$budget" ]; then
    note="  over the 2.5 MiB budget"
  fi
  printf '%-10s %12s %12s%s\n' "$preset" "$(stat -c %s "$binary")" "$size" "$note"
done
