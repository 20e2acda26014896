#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages. Safe to
# run again: it only calls apt when something is missing.
#
#   scripts/install-deps.sh           the host build (x86_64)
#   scripts/install-deps.sh --cross   also the 32-bit Arm cross builds
#
# The Arm libraries the build links (zlib, RE2, GoogleTest) are Debian's armhf
# and armel packages unpacked into a private sysroot, not installed through
# multiarch: that keeps the host's own libraries untouched and does not need
# the Arm C library to be at exactly the host's version.
set -euo pipefail

SYSROOT_BASE="${ASSET_SYSROOT_BASE:-/opt/asset-plugin-sysroot}"
APT=(apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
export DEBIAN_FRONTEND=noninteractive

packages=(
  g++ cmake ninja-build ccache pkg-config file
  nlohmann-json3-dev libcli11-dev zlib1g-dev libpugixml-dev libre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-jsonschema socat curl time clang-format clang-tidy-16
  clang-16 libclang-rt-16-dev
  dmidecode fdisk lintian
)
cross=false
if [ "${1:-}" = "--cross" ]; then
  cross=true
  packages+=(g++-arm-linux-gnueabihf g++-arm-linux-gnueabi qemu-user-static)
fi

updated=false
apt_update() {
  if ! $updated; then
    "${APT[@]}" update -qq
    updated=true
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_update
  "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

$cross || exit 0

arm_libs=(zlib1g-dev libre2-dev libpugixml-dev libgtest-dev libgmock-dev)
for arch in armhf armel; do
  case "$arch" in
    armhf) triple=arm-linux-gnueabihf ;;
    armel) triple=arm-linux-gnueabi ;;
  esac
  root="$SYSROOT_BASE/$triple"
  # The marker names what was unpacked, so adding a library to the list
  # unpacks the sysroot again.
  if [ -f "$root/.complete" ] && [ "$(cat "$root/.complete")" = "${arm_libs[*]}" ]; then
    continue
  fi
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    updated=false
  fi
  apt_update
  work=$(mktemp -d)
  chmod 755 "$work"
  chown _apt "$work" 2>/dev/null || true
  (cd "$work" && "${APT[@]}" download -qq "${arm_libs[@]/%/:$arch}")
  rm -rf "$root"
  mkdir -p "$root"
  for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$root"
  done
  rm -rf "$work"
  echo "${arm_libs[*]}" >"$root/.complete"
  echo "Arm libraries for $arch unpacked into $root"
done
