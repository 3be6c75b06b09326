#!/usr/bin/env python3
"""Random 1 MiB ranges from the LAN server against nginx, with wrk.

Generates a file of random bytes (256 MiB by default) in a temporary
folder, reads it once into the page cache, and serves it from the LAN
server (bench_lan_range_host, on 127.0.0.1 with the program's limits) and
from nginx on loopback (sendfile and tcp_nopush on, its own temporary
nginx.conf and folders, in the foreground; once with one worker and once
with `worker_processes auto`). wrk then asks each server for random ranges
(random_range.lua) on 1 connection (1 thread) and 16 connections
(4 threads), and the table gives requests/s, MiB/s, p50/p95 latency and the
LAN server's ratios to each nginx (throughput: higher is better; p95: lower
is better). With --load N, N `yes > /dev/null` loops run meanwhile (one a
core puts every core under load). --host may be given more than once, as
LABEL=PATH, to set two builds side by side in the same run (the runs of a
round are interleaved, so both see the same load).

  python3 bench/lan/range_vs_nginx.py --host build/dev/bench/lan/bench_lan_range_host
  python3 bench/lan/range_vs_nginx.py --host ... --load 16 --rounds 3
  python3 bench/lan/range_vs_nginx.py --host before=/tmp/old_host --host after=build/...
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
LUA = os.path.join(HERE, "random_range.lua")
CLIENTS = [(1, 1), (16, 4)]  # (connections, wrk threads)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if proc.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def make_file(path, size):
    chunk = 1 << 20
    with open(path, "wb") as f:
        for _ in range(size // chunk):
            f.write(os.urandom(chunk))
    os.chmod(path, 0o644)
    with open(path, "rb") as f:
        while f.read(8 << 20):
            pass


def start_host(binary, path):
    proc = subprocess.Popen([binary, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline().split()
    if len(line) != 2:
        proc.kill()
        sys.exit("the LAN server host did not start")
    return proc, int(line[0]), line[1]


def start_nginx(folder, root, workers):
    os.makedirs(folder)
    port = free_port()
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write(
            f"worker_processes {workers}; pid {folder}/nginx.pid; error_log {folder}/error.log;\n"
            "events { worker_connections 1024; }\n"
            "http { access_log off; sendfile on; tcp_nopush on; tcp_nodelay on;\n"
            "  default_type audio/mpeg; keepalive_requests 1000000;\n"
            f"  client_body_temp_path {folder}/body; proxy_temp_path {folder}/proxy;\n"
            f"  fastcgi_temp_path {folder}/fastcgi; uwsgi_temp_path {folder}/uwsgi;\n"
            f"  scgi_temp_path {folder}/scgi;\n"
            f"  server {{ listen 127.0.0.1:{port}; root {root}; }} }}\n")
    proc = subprocess.Popen(["nginx", "-p", folder, "-e", f"{folder}/error.log", "-c", conf,
                             "-g", "daemon off;"])
    if not wait_port(port, proc):
        proc.kill()
        sys.exit(f"nginx did not start; see {folder}/error.log")
    return proc, port


def check_range(port, path, data):
    start, end = 12345, 12345 + 999
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                     headers={"Range": f"bytes={start}-{end}"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        body = answer.read()
        if answer.status != 206 or body != data[start:end + 1]:
            sys.exit(f"port {port}: a range was not served right ({answer.status})")


def run_wrk(port, path, size, span, connections, threads, seconds):
    out = subprocess.run(
        ["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", "--timeout", "10s",
         "-s", LUA, f"http://127.0.0.1:{port}{path}", "--", str(size), str(span)],
        capture_output=True, text=True, check=True).stdout
    line = next((l for l in out.splitlines() if l.startswith("RESULT ")), None)
    if line is None:
        sys.exit("wrk printed no result:\n" + out)
    r = {k: int(v) for k, v in (item.split("=") for item in line.split()[1:])}
    if r["errors"] or r["status_errors"] or r["requests"] == 0 or r["bytes"] < r["requests"] * span:
        sys.exit(f"port {port}: failed or short answers: {line}")
    secs = r["duration_us"] / 1e6
    return {"rps": r["requests"] / secs, "mibs": r["bytes"] / secs / (1 << 20),
            "p50": r["p50_us"] / 1000, "p95": r["p95_us"] / 1000}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, action="append",
                        help="[LABEL=]path of bench_lan_range_host; repeatable")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--range-kib", type=int, default=1024)
    parser.add_argument("--seconds", type=int, default=8, help="each wrk run")
    parser.add_argument("--rounds", type=int, default=1, help="runs of each cell; medians shown")
    parser.add_argument("--load", type=int, default=0, help="`yes > /dev/null` loops meanwhile")
    args = parser.parse_args()
    if shutil.which("wrk") is None or shutil.which("nginx") is None:
        sys.exit("wrk and nginx are needed (scripts/setup.sh installs them)")

    size, span = args.size_mib << 20, args.range_kib << 10
    folder = tempfile.mkdtemp(prefix="corvale-range-bench-")
    procs, loops, hosts = [], [], []
    try:
        # nginx's workers may run as another user: they must read the file.
        os.chmod(folder, 0o755)
        media = os.path.join(folder, "media")
        os.makedirs(media, mode=0o755)
        path = os.path.join(media, "track.mp3")
        make_file(path, size)
        with open(path, "rb") as f:
            head = f.read(1 << 16)
        servers = []
        for given in args.host:
            label, _, binary = given.rpartition("=")
            host, lan_port, lan_path = start_host(os.path.abspath(binary), path)
            hosts.append(host)
            servers.append((label or "lan", lan_port, lan_path))
        lan_names = [name for name, _, _ in servers]
        for name, workers in (("nginx-1", "1"), ("nginx-auto", "auto")):
            proc, port = start_nginx(os.path.join(folder, name), media, workers)
            procs.append(proc)
            servers.append((name, port, "/track.mp3"))
        for _, port, p in servers:
            check_range(port, p, head)
        for _ in range(args.load):
            loops.append(subprocess.Popen(["yes"], stdout=subprocess.DEVNULL))
        if loops:
            time.sleep(2)

        results = {}  # (server, connections) -> list of runs
        loads = []
        for _ in range(args.rounds):
            for connections, threads in CLIENTS:
                for name, port, p in servers:
                    loads.append(os.getloadavg()[0])
                    results.setdefault((name, connections), []).append(
                        run_wrk(port, p, size, span, connections, threads, args.seconds))

        def median(name, connections, key):
            return statistics.median(r[key] for r in results[(name, connections)])

        print(f"{args.size_mib} MiB file, {args.range_kib} KiB random ranges, {args.seconds} s a run, "
              f"{args.rounds} round(s), {args.load} busy loops, load average "
              f"{min(loads):.1f}-{max(loads):.1f}")
        print(f"{'server':<11} {'conns':>5} {'req/s':>9} {'MiB/s':>9} {'p50 ms':>8} {'p95 ms':>8}"
              f" {'x nginx-1':>16} {'x nginx-auto':>16}")
        for connections, _ in CLIENTS:
            for name, _, _ in servers:
                rps, mibs = median(name, connections, "rps"), median(name, connections, "mibs")
                p50, p95 = median(name, connections, "p50"), median(name, connections, "p95")
                ratios = ""
                if name in lan_names:
                    for ref in ("nginx-1", "nginx-auto"):
                        t = mibs / median(ref, connections, "mibs")
                        l = p95 / median(ref, connections, "p95")
                        ratios += f" {t:6.2f}x p95 {l:4.2f}x"
                print(f"{name:<11} {connections:>5} {rps:>9.0f} {mibs:>9.0f} {p50:>8.2f} {p95:>8.2f}{ratios}")
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
        for proc in procs:
            proc.terminate()
            proc.wait()
        for host in hosts:
            host.stdin.close()
            host.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
