#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages. Safe to
# run again: it only calls apt when something is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config file
  nlohmann-json3-dev libcli11-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 socat curl
)
if [ "${1:-}" = "--cross" ]; then
  packages+=(g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user-static)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
