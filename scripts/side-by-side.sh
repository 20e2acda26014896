#!/usr/bin/env bash
# Runs an older build of the plugin and this tree's build side by side over
# the same machines and the same requests, and shows every difference in
# what they answer, what they leave in the status and configuration files,
# and what they log. Times (creation times, log times, the last invocation)
# are masked, and the code locations of log calls; everything else must
# match byte for byte.
#
#   scripts/side-by-side.sh [old revision [machines]]
#
# The old revision defaults to HEAD; `machines` is an extended regular
# expression that picks machines by name ("merged|this machine").
#
# The machines: every fixture machine under tests/fixtures (a folder holding
# proc, sys, etc, ... at its top) with no tools at all, one machine merged
# from many fixture trees both without tools and with this machine's tools,
# and this machine itself through the shipped program. The old revision is
# built in a worktree of its own under build/side-by-side.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
old_rev=$(git rev-parse --verify "${1:-HEAD}^{commit}")
pick=${2:-.}
work=$top/build/side-by-side
mkdir -p "$work"
# Both trees share one compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"

build() {  # <source tree>
  (cd "$1" && scripts/build.sh release asset_agent_plugin fixture_plugin >/dev/null)
}

echo "== building this tree"
build "$top"
old_tree=$work/old
if [ ! -d "$old_tree/.git" ] && [ ! -f "$old_tree/.git" ]; then
  git worktree add --detach "$old_tree" "$old_rev" >/dev/null
fi
git -C "$old_tree" checkout -q --detach "$old_rev"
echo "== building $(git -C "$old_tree" log -1 --format='%h %s' | cut -c1-70)"
build "$old_tree"
if [ ! -x "$old_tree/build/release/tests/fixture_plugin" ]; then
  echo "the old revision has no fixture_plugin to compare with" >&2
  exit 2
fi

config='{
   "pluginPath": {
      "assetCollection": "/asset",
      "installedSoftware": "/asset/software",
      "service": "/asset/service",
      "share": "/asset/share",
      "user": "/asset/user",
      "userDetails": "/asset/userDetails",
      "drive": "/asset/drive",
      "configuration": "/asset/configuration"
   },
   "urlSuffix": {"assetCollection": "/asset"},
   "logLevel": "DEBUG",
   "minIntervalToInvokeFullAsset": 60,
   "validateChecksumForFullAsset": true,
   "ignoreSoftwares": []
}'

# One request per line: method, path, the Initiated-By header, the body.
requests=(
  "GET /asset CLI -"
  "GET /asset CRON-SCHEDULER -"
  "GET /asset/software CLI -"
  "GET /asset/software CLI -"
  "GET /asset/service CLI -"
  "GET /asset/share CLI -"
  "GET /asset/user CLI -"
  "GET /asset/userDetails CLI -"
  "GET /asset/drive CLI -"
  "POST /asset/configuration CLI {\"ignoreSoftwares\":[\"x\"],\"logLevel\":\"TRACE\"}"
  "GET /asset/software CLI -"
  "GET /nowhere CLI -"
)

request_text() {  # <n> <method> <path> <initiated-by> <body>
  local body=$5
  [ "$body" = "-" ] && body=""
  printf '%s %s HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: sbs-%s\r\nInitiated-By: %s\r\nContent-Length: %d\r\n\r\n%s' \
    "$2" "$3" "$1" "$4" "${#body}" "$body"
}

# Creation times, log times and durations differ from run to run, and the
# code location of a log call (its file and line) from one revision to the
# next; nothing else may.
mask() {
  sed -E \
    -e 's/"createTimeUTC": *"[^"]*"/"createTimeUTC": "<time>"/g' \
    -e 's|^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)? |<time> |' \
    -e 's/^(<time> [^:]* )[A-Za-z0-9_/.-]+\.(cpp|h):[0-9]+: /\1<where>: /' \
    -e 's/"lastAssetInvocation": *"[^"]*"/"lastAssetInvocation": "<time>"/g' \
    -e 's/(after|took|in) [0-9.]+(ns|µs|us|ms|s|m[0-9.]+s)/\1 <duration>/g'
}

# Runs the whole sequence of requests with one program; writes what each
# answer, the files and the log held into <out>.
run_sequence() {  # <out> <program and arguments up to the configuration...>
  local out=$1
  shift
  rm -rf "$out"
  mkdir -p "$out/state"
  printf '%s\n' "$config" >"$out/state/asset_agent_plugin_cfg.json"
  local n=0 line
  for line in "${requests[@]}"; do
    n=$((n + 1))
    local method path by body
    read -r method path by body <<<"$line"
    request_text "$n" "$method" "$path" "$by" "$body" |
      timeout 300 "$@" "$out/state/asset_agent_plugin_cfg.json" "$out/state/asset_agent_plugin.log" \
        >"$out/answer-$n" 2>"$out/stderr-$n" || echo "exit status $?" >>"$out/stderr-$n"
  done
  mkdir -p "$out/masked"
  local f
  for f in "$out"/answer-* "$out"/stderr-* "$out/state"/*; do
    mask <"$f" >"$out/masked/${f##*/}"
  done
}

differences=0
compared=0
picked() {  # <name>
  grep -qE -- "$pick" <<<"$1"
}
compare() {  # <name> <old out> <new out>
  compared=$((compared + 1))
  if diff -r -q "$2/masked" "$3/masked" >/dev/null; then
    echo "same      $1"
    return
  fi
  # What a worker logs while the run goes on (the background hardware
  # listing) may fall before or after a line of the run itself.
  if diff -r -q -x asset_agent_plugin.log "$2/masked" "$3/masked" >/dev/null &&
    cmp -s <(sort "$2/masked/asset_agent_plugin.log") <(sort "$3/masked/asset_agent_plugin.log"); then
    echo "same      $1 (log lines of background work in another order)"
    return
  fi
  differences=$((differences + 1))
  echo "DIFFERENT $1"
  diff -r -u "$2/masked" "$3/masked" | head -60 || true
}

old_fixture=$old_tree/build/release/tests/fixture_plugin
new_fixture=$top/build/release/tests/fixture_plugin
# The fixture trees are read from each revision's own tests/fixtures: a
# change to a fixture shows as a difference too.
fixture_machines=$(cd tests/fixtures && find . -mindepth 1 -maxdepth 4 -type d | sort | while read -r d; do
  if ls "$d" 2>/dev/null | grep -qxE 'proc|sys|etc|var|run|dev|usr'; then echo "${d#./}"; fi
done | awk '{ for (r in seen) if (index($0, r "/") == 1) next; seen[$0] = 1; print }')

# Both programs see the machine at the same path, which error texts name.
machine_root=$work/machine
place() {  # <tree>
  rm -rf "$machine_root"
  cp -a "$1" "$machine_root"
}
for machine in $fixture_machines; do
  picked "$machine" || continue
  if [ ! -d "$old_tree/tests/fixtures/$machine" ]; then
    echo "new       $machine (no tools): not in the old revision"
    continue
  fi
  name=$(echo "$machine" | tr / -)
  place "$old_tree/tests/fixtures/$machine"
  run_sequence "$work/out/old/$name" "$old_fixture" "$machine_root" files
  place "$top/tests/fixtures/$machine"
  run_sequence "$work/out/new/$name" "$new_fixture" "$machine_root" files
  compare "$machine (no tools)" "$work/out/old/$name" "$work/out/new/$name"
done

# One machine of many trees, the first tree to have an entry keeping it.
merged_trees=(sysinfo/dell-r6515 disk/workstation service/systemd-machine user/basic share/samba-nfs
  monitor/drm-intel raid/mdstat/raid1x3-raid5-10disk network/edge-cases os/machines/rhel-caracas
  processor/x86-intel-atom-z8350-tablet smbios/dell-precision-tower-3620-sysfs software/agent-with-build-text)
merge() {  # <fixtures folder> <root>
  rm -rf "$2"
  mkdir -p "$2/var/log" "$2/proc"
  local tree
  for tree in "${merged_trees[@]}"; do
    cp -a --no-clobber "$1/$tree/." "$2/"
  done
  cp --no-clobber "$1/memory/meminfo/x86-3.7gb-host-with-swap.txt" "$2/proc/meminfo"
  cp --no-clobber "$1/memory/boot-logs/kern.log" "$2/var/log/kern.log"
}
merge "$old_tree/tests/fixtures" "$work/merged-old"
merge "$top/tests/fixtures" "$work/merged-new"
for mode in files tools; do
  picked "merged machine ($mode)" || continue
  place "$work/merged-old"
  run_sequence "$work/out/old/merged-$mode" "$old_fixture" "$machine_root" "$mode"
  place "$work/merged-new"
  run_sequence "$work/out/new/merged-$mode" "$new_fixture" "$machine_root" "$mode"
  compare "merged machine ($mode)" "$work/out/old/merged-$mode" "$work/out/new/merged-$mode"
done

if picked "this machine"; then
  run_sequence "$work/out/old/this-machine" "$old_tree/build/release/asset_agent_plugin"
  run_sequence "$work/out/new/this-machine" "$top/build/release/asset_agent_plugin"
  compare "this machine" "$work/out/old/this-machine" "$work/out/new/this-machine"
fi

echo "== $compared machines, $differences with differences"
[ "$differences" -eq 0 ]
