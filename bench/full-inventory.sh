#!/usr/bin/env bash
# Runs the built plugin for a full inventory N times (default 10) and prints
# the median wall time, the plugin's own CPU time (user + system) and its
# peak resident memory. The peak comes from GNU time, which starts the
# plugin from a small process: a child forked straight from this script's
# Python would carry Python's own peak into its figure. A status file is
# present, so no run waits to retry reading it.
#
#   bench/full-inventory.sh [runs] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
program="$(realpath "${2:-build/release/asset_agent_plugin}")"
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
exec python3 - "$runs" "$program" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

runs, program = int(sys.argv[1]), sys.argv[2]
work = tempfile.mkdtemp(prefix="asset-bench-")
with open(os.path.join(work, "asset_agent_plugin_status.json"), "w") as f:
    f.write("{}\n")
peak_file = os.path.join(work, "peak")
request = (b"GET /asset HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n"
           b"Initiated-By: CLI\r\n\r\n")
walls, cpus, peaks = [], [], []
for _ in range(runs):
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file, program,
                             os.path.join(work, "asset_agent_plugin_cfg.json"),
                             os.path.join(work, "plugin.log")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work)
    proc.stdin.write(request)
    proc.stdin.close()
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    walls.append(time.monotonic() - start)
    cpus.append(usage.ru_utime + usage.ru_stime)
    with open(peak_file) as f:
        peaks.append(int(f.read().split()[-1]))
    if not out.startswith(b"HTTP/1.1 "):
        sys.exit("no answer from the plugin")
shutil.rmtree(work, ignore_errors=True)
status_line = out.split(b"\r\n", 1)[0].decode()
print(f"runs: {runs}   answer: {status_line}   {len(out)} bytes")
print(f"wall time  median {statistics.median(walls) * 1000:8.1f} ms   min {min(walls) * 1000:8.1f} ms")
print(f"CPU time   median {statistics.median(cpus) * 1000:8.1f} ms   (plugin and its commands)")
print(f"peak RSS   median {statistics.median(peaks) / 1024:8.1f} MiB  max {max(peaks) / 1024:8.1f} MiB")
PY
