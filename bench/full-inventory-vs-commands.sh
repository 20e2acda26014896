#!/usr/bin/env bash
# Puts the full inventory beside the commands it stands for. In one run it
# alternates (one of each in turn, N rounds, default 5): the plugin's full
# inventory; the commands the collection steps run on a Debian machine
# without SMBIOS tables, run alone one after another (the hardware lister
# once per class: system, bus, disk and volume, display); and
# `facter --json` when it is installed. It prints the median wall time and
# CPU time (user + system, the process and every command it waited for) of
# each, the ratios of the medians, and the plugin's own peak resident memory
# (its high-water mark, sampled while it runs: a child's is not counted).
# The machine is shared: compare the ratios, not the times.
#
#   bench/full-inventory-vs-commands.sh [rounds] [program]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
program="$(realpath "${2:-build/release/asset_agent_plugin}")"
exec python3 - "$rounds" "$program" <<'PY'
import os, shutil, statistics, subprocess, sys, tempfile, threading, time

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

def sample_peak(pid, into):
    """The process's own peak resident memory (VmHWM, KiB), sampled until it exits."""
    while True:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        into[0] = max(into[0], int(line.split()[1]))
        except OSError:
            return
        time.sleep(0.002)

def run(argv, **kw):
    """Wall and CPU seconds of one process and everything it waited for."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdin=kw.get("stdin", subprocess.DEVNULL),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=kw.get("cwd"))
    if "peak" in kw:
        threading.Thread(target=sample_peak, args=(proc.pid, kw["peak"]), daemon=True).start()
    if "input" in kw:
        proc.stdin.write(kw["input"])
        proc.stdin.close()
    out = proc.stdout.read()
    _, _, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime, out

work = tempfile.mkdtemp(prefix="asset-bench-")
with open(os.path.join(work, "asset_agent_plugin_status.json"), "w") as f:
    f.write("{}\n")
request = (b"GET /asset HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n"
           b"Initiated-By: CLI\r\n\r\n")

def plugin():
    peak = [0]
    wall, cpu, out = run([program, os.path.join(work, "asset_agent_plugin_cfg.json"),
                          os.path.join(work, "plugin.log")],
                         stdin=subprocess.PIPE, input=request, cwd=work, peak=peak)
    if not out.startswith(b"HTTP/1.1 200"):
        sys.exit("no 200 answer from the plugin")
    peaks.append(peak[0])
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
