#!/usr/bin/env bash
# Makes the .deb and .tar.gz of each built preset and checks them the way
# an administrator would meet them:
#
#   - lintian reports no error or warning beyond the overrides the package
#     ships (every package);
#   - the .tar.gz holds the same files with the same modes as the .deb
#     (every package);
#   - in a throw-away root (dpkg --root, nothing on this machine changes):
#     install; the plugin runs and writes its status file and log; the
#     configuration is changed; an upgrade to a higher version keeps the
#     change; removal keeps the configuration and the plugin's files; purge
#     leaves nothing of the plugin (the package of this machine's
#     architecture).
#
#   scripts/package-test.sh              release, and armhf and armel when
#                                        they were built (scripts/test.sh)
#   scripts/package-test.sh release armhf   only the named presets
#
# Packages are made in build/<preset>/packages/.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release)
  for arm in armhf armel; do
    [ -x "build/$arm/asset_agent_plugin" ] && presets+=("$arm")
  done
fi

readonly package=asset-agent-plugin
readonly prefix=opt/asset_agent_plugin
readonly config=$prefix/etc/asset_agent_plugin_cfg.json
# dpkg's own checks for ldconfig and start-stop-daemon look in PATH.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "package-test: FAIL: $*" >&2
  exit 1
}
ok() {
  echo "package-test: ok: $*"
}

# --- making the packages ---------------------------------------------------

# Prints the path of the .deb made for the preset (the .tar.gz is beside it).
make_packages() {
  local preset=$1 out="$source_dir/build/$1/packages"
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target asset_agent_plugin >/dev/null
  rm -rf "$out"
  (cd "build/$preset" && cpack -B "$out" >"$work/cpack-$preset.log" 2>&1) ||
    { cat "$work/cpack-$preset.log" >&2; fail "cpack for $preset"; }
  local debs=("$out"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack for $preset made no single .deb"
  echo "${debs[0]}"
}

# --- checks of every package ----------------------------------------------

run_lintian() {
  local deb=$1
  # Errors and warnings fail; the overrides shipped in the package, each
  # with its reason, cover the tags that are the product's design.
  local status=0
  lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 || status=$?
  grep -v 'running with root privileges' "$work/lintian.out" || true
  [ "$status" -eq 0 ] || fail "lintian on $(basename "$deb")"
  ok "lintian clean on $(basename "$deb")"
}

# One line per entry: mode, size and path without the leading folder.
deb_listing() {
  dpkg-deb -c "$1" | awk '{ p = $6; sub(/^\.\//, "", p); sub(/\/$/, "", p); if (p != "" && p != ".") print $1, $3, p }' |
    sort -k3
}
tar_listing() {
  tar -tvzf "$1" | awk '{ p = $6; sub(/^[^\/]*\//, "", p); sub(/\/$/, "", p); if (p != "") print $1, $3, p }' | sort -k3
}

compare_archives() {
  local deb=$1 tgz=${1%.deb}.tar.gz
  [ -f "$tgz" ] || fail "no $(basename "$tgz") beside $(basename "$deb")"
  deb_listing "$deb" >"$work/deb.list"
  tar_listing "$tgz" >"$work/tgz.list"
  diff -u "$work/deb.list" "$work/tgz.list" ||
    fail "$(basename "$tgz") and $(basename "$deb") differ in files, modes or sizes"
  has() { grep -qE -- "^$1 [0-9]+ $2\$" "$work/deb.list" || fail "$2 missing or not $1"; }
  has -rwxr-xr-x "$prefix/bin/asset_agent_plugin"
  has -rw-r--r-- "$config"
  has -rw-r--r-- "usr/share/doc/$package/copyright"
  has -rw-r--r-- "usr/share/doc/$package/changelog.gz"
  has -rw-r--r-- "usr/share/lintian/overrides/$package"
  ok "$(basename "$tgz") holds the files of the .deb with the same modes and sizes"
}

check_control() {
  local deb=$1
  dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "no maintainer address"
  dpkg-deb -f "$deb" Maintainer | grep -q '@localhost' && fail "maintainer at localhost"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "no extended description"
  dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles | grep -qx "/$config" || fail "configuration not a conffile"
  ok "$(basename "$deb"): conffile, maintainer and extended description"
}

# --- the life of the package in a throw-away root --------------------------

# A package of a higher version whose shipped configuration differs too:
# with the administrator's change that is the case dpkg asks about, and
# --force-confold answers it by keeping the administrator's file.
make_next_version() {
  local deb=$1 next=$2 tree="$work/next"
  local version
  version=$(dpkg-deb -f "$deb" Version)
  dpkg-deb -R "$deb" "$tree"
  sed -i "s/^Version: .*/Version: $next/" "$tree/DEBIAN/control"
  sed -i 's/"maxLogFileSizeInMB": [0-9]*/"maxLogFileSizeInMB": 15/' "$tree/$config"
  grep -q '"maxLogFileSizeInMB": 15' "$tree/$config" || fail "could not change the next configuration"
  (cd "$tree" && find opt usr -type f | sort | xargs md5sum >DEBIAN/md5sums)
  dpkg-deb --root-owner-group -b "$tree" "$work/next.deb" >/dev/null
  dpkg --compare-versions "$next" gt "$version" || fail "$next is not above $version"
  echo "$work/next.deb"
}

upgrade_cycle() {
  local deb=$1
  local root="$work/root" admin="$work/root/var/lib/dpkg"
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
  touch "$admin/status" "$admin/available"
  # Maintainer scripts run outside the root and find it in DPKG_ROOT.
  local dpkg=(dpkg --root="$root" --log="$work/dpkg.log" --force-script-chrootless)
  [ "$(id -u)" -eq 0 ] || dpkg+=(--force-not-root)
  state() { dpkg-query --admindir="$admin" -W -f='${Status} ${Version}' "$package" 2>/dev/null || true; }

  local version next
  version=$(dpkg-deb -f "$deb" Version)
  next="$version+1"
  local next_deb
  next_deb=$(make_next_version "$deb" "$next")
  local dir="$root/$prefix"

  "${dpkg[@]}" -i "$deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "install"; }
  [ "$(state)" = "install ok installed $version" ] || fail "installed state: $(state)"
  [ -x "$dir/bin/asset_agent_plugin" ] || fail "program not installed"
  cmp -s "$dir/etc/asset_agent_plugin_cfg.json" packaging/asset_agent_plugin_cfg.json ||
    fail "installed configuration is not the sample"
  ok "installed $version"

  # The plugin as the agent runs it: it writes the status file beside the
  # configuration and the log beside itself.
  printf 'GET /asset HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: package-test\r\nInitiated-By: CRON-SCHEDULER\r\n\r\n' |
    "$dir/bin/asset_agent_plugin" "$dir/etc/asset_agent_plugin_cfg.json" >"$work/answer" ||
    fail "installed plugin failed"
  head -1 "$work/answer" | grep -q '^HTTP/1.1 200' || fail "installed plugin answered $(head -1 "$work/answer")"
  [ -f "$dir/etc/asset_agent_plugin_status.json" ] || fail "no status file beside the configuration"
  [ -f "$dir/bin/asset_agent_plugin.log" ] || fail "no log beside the program"
  # What rotation and an interrupted write leave, under the names the
  # plugin gives them.
  touch "$dir/bin/asset_agent_plugin-2026-01-02T03-04-05.678.log.gz" \
    "$dir/bin/asset_agent_plugin-2026-01-02T03-04-05.679.log" \
    "$dir/bin/asset_agent_plugin-2026-01-02T03-04-05.680.log.gz.tmp-Ab3dE6" \
    "$dir/etc/asset_agent_plugin_status.json.tmp-Zx9yW8" \
    "$dir/etc/asset_agent_plugin_cfg.json.tmp-Qr5sT7"
  local written=(bin/asset_agent_plugin.log etc/asset_agent_plugin_status.json
    bin/asset_agent_plugin-2026-01-02T03-04-05.678.log.gz)

  # The administrator's change.
  sed -i 's/"minIntervalToInvokeFullAsset": [0-9]*/"minIntervalToInvokeFullAsset": 45/' "$dir/etc/asset_agent_plugin_cfg.json"
  grep -q '"minIntervalToInvokeFullAsset": 45' "$dir/etc/asset_agent_plugin_cfg.json" || fail "could not change the configuration"
  cp "$dir/etc/asset_agent_plugin_cfg.json" "$work/changed.json"

  "${dpkg[@]}" --force-confold -i "$next_deb" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "upgrade"; }
  [ "$(state)" = "install ok installed $next" ] || fail "upgraded state: $(state)"
  cmp -s "$dir/etc/asset_agent_plugin_cfg.json" "$work/changed.json" || fail "upgrade lost the changed configuration"
  grep -q '"maxLogFileSizeInMB": 15' "$dir/etc/asset_agent_plugin_cfg.json.dpkg-dist" ||
    fail "the new sample configuration is not beside it"
  for f in "${written[@]}"; do [ -f "$dir/$f" ] || fail "upgrade removed $f"; done
  ok "upgraded to $next, the changed configuration kept"

  "${dpkg[@]}" -r "$package" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "remove"; }
  [ "$(state)" = "deinstall ok config-files $next" ] || fail "removed state: $(state)"
  [ ! -e "$dir/bin/asset_agent_plugin" ] || fail "remove left the program"
  cmp -s "$dir/etc/asset_agent_plugin_cfg.json" "$work/changed.json" || fail "remove lost the configuration"
  for f in "${written[@]}"; do [ -f "$dir/$f" ] || fail "remove removed $f"; done
  ok "removed, the configuration, status file and logs kept"

  "${dpkg[@]}" -P "$package" >"$work/dpkg.out" 2>&1 || { cat "$work/dpkg.out" >&2; fail "purge"; }
  [ -z "$(state)" ] || [ "$(state)" = "unknown ok not-installed " ] || fail "purged state: $(state)"
  local left
  left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | grep -v '^\.$' | grep -i asset || true)
  left+=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
  left+=$(find "$admin/info" -name "$package.*")
  [ -z "$left" ] || fail "purge left: $left"
  ok "purged, nothing of the plugin left"
}

# --- run -------------------------------------------------------------------

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
host_arch=$(dpkg --print-architecture)
cycled=false
for preset in "${presets[@]}"; do
  echo "== package $preset"
  deb=$(make_packages "$preset")
  check_control "$deb"
  compare_archives "$deb"
  run_lintian "$deb"
  if [ "$(dpkg-deb -f "$deb" Architecture)" = "$host_arch" ] && ! $cycled; then
    upgrade_cycle "$deb"
    cycled=true
  fi
done
$cycled || fail "no package for this machine's architecture ($host_arch) to install"
