#!/usr/bin/env python3
"""The local server under the attacks its limits are for, against the real program and the fake
trade sites: connections held by clients that trickle one byte every few seconds, the memory
after millions of request headers, the requests a cross-site page makes the program send to the
trade site, and (with wrk) the request rate on /api/state with 200 connections and 64 open event
streams.

Usage: bench/server_limits.py [BUILD_DIR]   (default build/; needs orrelin and tests/fake_trade_site)
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

build = sys.argv[1] if len(sys.argv) > 1 else "build"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def open_connections(pid, port):
    """Established TCP connections of the program on its port (sockets in its descriptor table)."""
    n = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                n += 1
        except OSError:
            pass
    return n - 1  # the listener


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


sites = subprocess.Popen([f"{build}/tests/fake_trade_site"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
origins = dict(sites.stdout.readline().split() for _ in range(2))
cache = tempfile.mkdtemp(prefix="orrelin-limits-")
env = dict(os.environ, ORRELIN_NO_BROWSER="1", ORRELIN_CACHE_DIR=cache,
           ORRELIN_TRADE_ORIGIN_INTL=origins["intl"], ORRELIN_TRADE_ORIGIN_TW=origins["tw"],
           ORRELIN_RATES_ORIGIN=origins["intl"])
prog = subprocess.Popen([f"{build}/orrelin"], stdout=subprocess.PIPE, env=env, text=True)
base = prog.stdout.readline().strip()
port = int(base.rsplit(":", 1)[1].strip("/"))
host = f"127.0.0.1:{port}"


def site_count(path):
    req = urllib.request.Request(origins["intl"] + "/__control", data=('{"count":"%s"}' % path).encode(), method="POST")
    return int(urllib.request.urlopen(req).read().decode().split(":")[1].strip("}\n "))


try:
    time.sleep(0.5)
    print(f"at start: rss {rss_kb(prog.pid)} kB, {threads(prog.pid)} threads")

    # 600 clients trickling a header block, one byte every 4 s.
    conns = []
    for _ in range(600):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /api/state HTTP/1.1\r\nHost: {host}\r\nX-Slow: ".encode())
        conns.append(s)
    stop = threading.Event()

    def drip():
        while not stop.is_set():
            for s in conns:
                try:
                    s.send(b"a")
                except OSError:
                    pass
            stop.wait(4)

    t = threading.Thread(target=drip)
    t.start()
    prev = 0
    for second in (1, 5, 12, 20):
        time.sleep(second - prev)
        prev = second
        print(f"trickle, {second:>2} s: {open_connections(prog.pid, port)} connections open, {threads(prog.pid)} threads")
    stop.set()
    t.join()
    for s in conns:
        s.close()

    # 4 million headers (about 200 MB) on one connection.
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /api/state HTTP/1.1\r\nHost: {host}\r\n".encode())
    line = b"X-Header-Number: 0123456789012345678901234567890\r\n"
    sent = 0
    try:
        for _ in range(4_000_000 // 1000):
            s.sendall(line * 1000)
            sent += 1000
    except OSError:
        pass
    reply = b""
    try:
        s.settimeout(2)
        reply = s.recv(100)
    except OSError:
        pass
    s.close()
    time.sleep(0.5)
    status = reply.split(b"\r\n")[0].decode() or "(closed)"
    print(f"after {sent} headers sent: reply {status}, rss {rss_kb(prog.pid)} kB")

    # A cross-site page: <img src=".../api/leagues?refresh=1"> fifty times, and a GET of settings.
    before = site_count("/api/trade2/data/leagues")
    statuses = []
    for _ in range(50):
        req = urllib.request.Request(base + "api/leagues?refresh=1", headers={"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors"})
        try:
            statuses.append(urllib.request.urlopen(req).status)
        except urllib.error.HTTPError as e:
            statuses.append(e.code)
    try:
        urllib.request.urlopen(base + "api/settings?server=tw")
    except urllib.error.HTTPError as e:
        statuses.append(e.code)
    print(f"cross-site page: replies {sorted(set(statuses))}, requests to the site {site_count('/api/trade2/data/leagues') - before}, "
          f"config.json {'written' if os.path.exists(os.path.join(cache, 'config.json')) else 'not written'}")

    # Load: 64 event streams open, wrk with 200 connections on /api/state.
    streams = []
    for _ in range(64):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(f"GET /api/events HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())
        streams.append(s)
    time.sleep(0.5)
    out = subprocess.run(["wrk", "-t4", "-c200", "-d10s", base + "api/state"], capture_output=True, text=True).stdout
    for l in out.splitlines():
        if "Requests/sec" in l or "Non-2xx" in l or "Socket errors" in l:
            print("load (200 connections, 64 streams):", l.strip())
    for s in streams:
        s.close()
    time.sleep(1)
    print(f"at end: rss {rss_kb(prog.pid)} kB, {threads(prog.pid)} threads")
finally:
    prog.kill()
    sites.stdin.close()
    sites.wait()
