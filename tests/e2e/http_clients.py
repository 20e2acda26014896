#!/usr/bin/env python3
"""Real HTTP clients against the plugin, with its standard streams joined to
a TCP connection by socat: curl and Python's http.client must read the
answers without error. Usage: http_clients.py PLUGIN_COMMAND..."""

import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc):
    for _ in range(100):
        if proc.poll() is not None:
            raise SystemExit("socat exited early")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("socat did not start listening")


def main():
    command = sys.argv[1:]
    if not command:
        raise SystemExit(__doc__)
    for tool in ("socat", "curl"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed")
    work = tempfile.mkdtemp(prefix="asset-http-")
    port = free_port()
    exec_arg = "EXEC:" + " ".join(command) + ",nofork"
    socat = subprocess.Popen(
        ["socat", f"TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork", exec_arg],
        cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    try:
        wait_listening(port, socat)

        # http.client: status, reason, headers and the body up to the close.
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
        conn.request("GET", "/nowhere", headers={"X-Request-Id": "py-1"})
        resp = conn.getresponse()
        body = resp.read()
        if (resp.status, resp.reason) != (404, "Not Found"):
            failures.append(f"http.client status {resp.status} {resp.reason}")
        if resp.getheader("X-Request-Id") != "py-1":
            failures.append(f"http.client X-Request-Id {resp.getheader('X-Request-Id')!r}")
        if resp.getheader("Zentravox-Plugin-Error-Code") != "ErrInvalidPluginPath":
            failures.append("http.client error code header missing")
        if body != b"ErrInvalidPluginPath":
            failures.append(f"http.client body {body!r}")
        conn.close()

        # curl -i: exits 0 and shows the same answer.
        out = subprocess.run(
            ["curl", "-sS", "-i", "--max-time", "20", "-H", "X-Request-Id: curl-1",
             f"http://127.0.0.1:{port}/asset"],
            capture_output=True, timeout=30)
        if out.returncode != 0:
            failures.append(f"curl exit {out.returncode}: {out.stderr.decode(errors='replace')}")
        text = out.stdout.decode(errors="replace")
        if not text.startswith("HTTP/1.1 "):
            failures.append(f"curl output {text[:200]!r}")
        if "X-Request-Id: curl-1\r\n" not in text:
            failures.append("curl: X-Request-Id not echoed")
    finally:
        socat.terminate()
        socat.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        print("0 passed, 1 failed")
        sys.exit(1)
    print("http clients: curl and http.client read the answers")


if __name__ == "__main__":
    main()
