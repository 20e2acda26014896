#!/usr/bin/env bash
# Installs what is needed, builds the plugin and asks it for a full
# inventory of this machine, the way the management agent does: one HTTP
# request on standard input, the answer on standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release asset_agent_plugin
printf 'GET /asset HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: readme-1\r\nInitiated-By: CLI\r\n\r\n' |
  build/release/asset_agent_plugin
echo
