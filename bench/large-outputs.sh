#!/usr/bin/env bash
# Peak memory of the plugin over tool outputs just below the command output
# cap: a 25 MB `lspci -vmm -D` listing (read for the monitors of a full
# inventory when the hardware lister and the kernel's card list give none)
# and a 13 MB package list (the installed-software route and a full
# inventory). Fake tools on PATH print pre-made files; every other tool is
# missing, so the figures are the plugin's own share. The peak comes from
# GNU time and covers the plugin and the commands it waited for (cat here).
#
#   bench/large-outputs.sh [program]
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build/release/asset_agent_plugin}")"
[ -x /usr/bin/time ] || { echo "needs GNU time (apt-get install time)" >&2; exit 1; }
exec python3 - "$program" <<'PY'
import os, shutil, subprocess, sys, tempfile

program = sys.argv[1]
work = tempfile.mkdtemp(prefix="asset-large-")

def lspci_listing(size):
    # -vmm -D records of a busy PCI tree: one display device in a thousand.
    out, i = [], 0
    total = 0
    while total < size:
        cls = "VGA compatible controller" if i % 1000 == 0 else "Ethernet controller"
        rec = (f"Slot:\t{i >> 16:04x}:{(i >> 8) & 0xff:02x}:{(i >> 3) & 0x1f:02x}.{i & 7}\n"
               f"Class:\t{cls}\nVendor:\tExample Semiconductor Corporation\n"
               f"Device:\tModel {i} Gigabit Network Connection\nSVendor:\tExample Systems Inc.\n"
               f"SDevice:\tServer Adapter {i % 97}\nRev:\t{i % 16:02x}\nProgIf:\t00\n"
               f"NUMANode:\t{i % 2}\nIOMMUGroup:\t{i % 512}\n\n")
        out.append(rec)
        total += len(rec)
        i += 1
    return "".join(out)

def package_list(count, with_state):
    # What dpkg-query prints for the collector's quoted format.
    out = ["'"]
    for i in range(count):
        name = f"lib-example-package-{i}"
        line = (f"{name}\t{i % 7}.{i % 13}.0-1+deb12u{i % 3}\t"
                f"Debian Example Maintainers <maint-{i % 50}@lists.example.org>\t{100 + i * 37 % 90000}")
        if with_state:
            line += f"\tii \t{name}" + (":amd64" if i % 5 == 0 else "")
        line += "\n''"
        out.append(line)
    out[-1] = out[-1][:-1]
    return "".join(out)

# 13 MB of the format with the package state; the plain format (four
# fields, what dpkg-query was asked for before) lists the same packages.
packages = 13 * 1000 * 1000 // len(package_list(1000, True)) * 1000

with open(os.path.join(work, "lspci.txt"), "w") as f:
    f.write(lspci_listing(25 * 1000 * 1000))
with open(os.path.join(work, "packages-state.txt"), "w") as f:
    f.write(package_list(packages, True))
with open(os.path.join(work, "packages-plain.txt"), "w") as f:
    f.write(package_list(packages, False))

def tool(bin_dir, name, body):
    path = os.path.join(bin_dir, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, 0o755)

def run(tag, tools, path):
    root = os.path.join(work, tag)
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    for name, body in tools.items():
        tool(bin_dir, name, body)
    with open(os.path.join(root, "asset_agent_plugin_cfg.json"), "w") as f:
        f.write('{"pluginPath": {"installedSoftware": "/asset/software"}}\n')
    with open(os.path.join(root, "asset_agent_plugin_status.json"), "w") as f:
        f.write("{}\n")
    peak_file = os.path.join(root, "peak")
    request = f"GET {path} HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n\r\n".encode()
    command = [program, os.path.join(root, "asset_agent_plugin_cfg.json"), os.path.join(root, "plugin.log")]
    # The plugin looks for lspci in fixed system folders before PATH: a real
    # one there is covered by the fake in a mount namespace of the run's own.
    covered = [d + "lspci" for d in ("/sbin/", "/usr/sbin/", "/usr/local/sbin/", "/usr/bin/")
               if os.path.isfile(d + "lspci")] if "lspci" in tools else []
    if covered:
        mounts = " && ".join(f"/bin/mount --bind '{bin_dir}/lspci' '{path}'" for path in covered)
        command = ["/usr/bin/unshare", "-m", "/bin/sh", "-c", mounts + ' && exec "$@"', "sh"] + command
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                          input=request, stdout=subprocess.PIPE, cwd=root,
                          env={"PATH": bin_dir})
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    status = proc.stdout.split(b"\r\n", 1)[0].decode(errors="replace")
    print(f"{tag:34s} {status:18s} answer {len(proc.stdout) / 1e6:6.1f} MB   peak RSS {peak / 1024:7.1f} MiB")

lspci = {"lspci": f"exec /bin/cat '{work}/lspci.txt'"}
dpkg = {"dpkg-query": (f"case \"$*\" in *Status-Abbrev*) exec /bin/cat '{work}/packages-state.txt';; "
                       f"*) exec /bin/cat '{work}/packages-plain.txt';; esac")}
print(f"lspci output {os.path.getsize(os.path.join(work, 'lspci.txt')) / 1e6:.1f} MB, package list of {packages} "
      f"packages {os.path.getsize(os.path.join(work, 'packages-state.txt')) / 1e6:.1f} MB "
      f"({os.path.getsize(os.path.join(work, 'packages-plain.txt')) / 1e6:.1f} MB without the state)")
run("lspci, full inventory", lspci, "/asset")
run("package list, software route", dpkg, "/asset/software")
run("package list, full inventory", dpkg, "/asset")
shutil.rmtree(work, ignore_errors=True)
PY
