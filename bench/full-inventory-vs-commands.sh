#!/usr/bin/env bash
# Puts the full inventory beside the commands it stands for. In one run it
# alternates (one of each in turn, N rounds, default 5): the plugin's full
# inventory; the commands the collection steps run on a Debian machine
# without SMBIOS tables, run alone one after another (the hardware lister
# once per class: system, bus, disk and volume, display); and
# `facter --json` when it is installed. It prints the median wall time and
# CPU time (user + system, the process and every command it waited for) of
# each, the ratios of the medians, and the plugin's peak resident memory.
# The machine is shared: compare the ratios, not the times.
#
#   bench/full-inventory-vs-commands.sh [rounds] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
program="$(realpath "${2:-build/release/asset_agent_plugin}")"
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
exec python3 - "$rounds" "$program" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, time

rounds, program = int(sys.argv[1]), sys.argv[2]

# In the order the collection runs them; through bash where the plugin uses
# a command line, directly where it starts the program itself.
COMMANDS = [
    ["bash", "-c", "fs=$(df / | tail -1 | cut -f1 -d' ') && tune2fs -l $fs | grep created"],
    ["stat", "-c", "%w", "/"],
    ["bash", "-c", "lshw -c system -xml"],
    ["bash", "-c", "lshw -c bus -xml"],
    ["lshw", "-c", "disk,volume", "-quiet", "-xml"],
    ["bash", "-c", "lscpu"],
    ["bash", "-c", "dmidecode -t processor | grep Version"],
    ["dpkg-query", "-W", "-f='${Package}\t${Version}\t${Maintainer}\t${Installed-Size}\n'"],
    ["bash", "-c", "dpkg-query -W | grep -i Veltrastack"],
    ["bash", "-c", "lvdisplay --units b | grep 'LV Path\\|LV Size\\|LV Name' | "
                   "sed -e 's/^[LV Path \t]*//;s/^[LV Size \t]*//;s/ B//;s/^[LV Name \t]*//;'"],
    ["bash", "-c", "lshw -c display -xml"],
    ["lspci", "-vmm", "-D"],
]

def run(argv, **kw):
    """Wall and CPU seconds of one process and everything it waited for."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=kw.get("stdin", subprocess.DEVNULL),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=kw.get("cwd"))
    if "input" in kw:
        proc.stdin.write(kw["input"])
        proc.stdin.close()
    out = proc.stdout.read()
    _, _, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime, out

work = tempfile.mkdtemp(prefix="asset-bench-")
with open(os.path.join(work, "asset_agent_plugin_status.json"), "w") as f:
    f.write("{}\n")
peak_file = os.path.join(work, "peak")
request = (b"GET /asset HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n"
           b"Initiated-By: CLI\r\n\r\n")

def plugin():
    wall, cpu, out = run(["/usr/bin/time", "-f", "%M", "-o", peak_file, program,
                          os.path.join(work, "asset_agent_plugin_cfg.json"),
                          os.path.join(work, "plugin.log")],
                         stdin=subprocess.PIPE, input=request, cwd=work)
    if not out.startswith(b"HTTP/1.1 200"):
        sys.exit("no 200 answer from the plugin")
    with open(peak_file) as f:
        peaks.append(int(f.read().split()[-1]))
    return wall, cpu

def commands():
    wall = cpu = 0.0
    for argv in COMMANDS:
        w, c, _ = run(argv)
        wall, cpu = wall + w, cpu + c
    return wall, cpu

def facter():
    w, c, _ = run(["facter", "--json"])
    return w, c

subjects = {"full inventory": plugin, "commands alone": commands}
if shutil.which("facter"):
    subjects["facter --json"] = facter
peaks = []
figures = {name: ([], []) for name in subjects}
for _ in range(rounds):
    for name, subject in subjects.items():
        wall, cpu = subject()
        figures[name][0].append(wall)
        figures[name][1].append(cpu)
shutil.rmtree(work, ignore_errors=True)

median = {name: (statistics.median(w), statistics.median(c)) for name, (w, c) in figures.items()}
print(f"rounds: {rounds}   program: {program}")
for name, (wall, cpu) in median.items():
    print(f"{name:16} wall {wall * 1000:8.1f} ms   CPU {cpu * 1000:8.1f} ms")
plugin_wall, plugin_cpu = median["full inventory"]
for name in subjects:
    if name != "full inventory":
        wall, cpu = median[name]
        print(f"full inventory / {name:16} wall {plugin_wall / wall:5.2f}   CPU {plugin_cpu / cpu:5.2f}")
if "facter --json" not in subjects:
    print("facter is not installed: no comparison with it")
print(f"plugin peak RSS  median {statistics.median(peaks) / 1024:6.1f} MiB  max {max(peaks) / 1024:6.1f} MiB")
PY
