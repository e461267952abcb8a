#!/usr/bin/env python3
"""Writes the /api/parse and /api/search replies of every real item text into a folder, from the
real orrelin binary against the fake trade sites, so that two builds can be compared byte for byte:

    tools/payload_snapshot.py BUILD_DIR OUT_DIR     # then: diff -r OUT_A OUT_B

Each item is parsed and searched on both sites (its rows as the parse gave them), and once more
with no rows. The cache folder is a fresh temporary one, so no file of the player's is read."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parent.parent
ITEMS = pathlib.Path(os.environ.get("ORRELIN_DATA_DIR", ROOT.parent / "shared" / "data")) / "items"


def post(base, path, body):
    req = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.read()
    except urllib.error.HTTPError as e:  # an error reply is part of the payload too
        return f"HTTP {e.code}\n".encode() + e.read()


def main():
    build, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    cache = tempfile.mkdtemp(prefix="orrelin-snapshot-")
    site = subprocess.Popen([str(build / "tests" / "fake_trade_site")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    origins = dict(site.stdout.readline().split() for _ in range(2))
    # The real search reply without its rate-limit headers: a snapshot sends hundreds of searches,
    # which the client would rightly hold back under the site's real limits.
    for origin in origins.values():
        post(origin, "/__control", {"prefix": "/api/trade2/search/poe2/", "replies": [{"file": "search.json"}]})
    env = dict(os.environ, ORRELIN_CACHE_DIR=cache, ORRELIN_NO_BROWSER="1",
               ORRELIN_TRADE_ORIGIN_INTL=origins["intl"], ORRELIN_TRADE_ORIGIN_TW=origins["tw"],
               ORRELIN_RATES_ORIGIN=origins["intl"])
    env.pop("DISPLAY", None)
    app = subprocess.Popen([str(build / "orrelin")], stdout=subprocess.PIPE, text=True, env=env)
    base = app.stdout.readline().strip().rstrip("/")
    def clean(reply):  # the fake sites' ports differ from run to run
        for key, origin in origins.items():
            reply = reply.replace(origin.encode(), f"<{key}>".encode())
        return reply

    try:
        files = sorted(p for p in ITEMS.rglob("*.txt"))
        for p in files:
            text = p.read_text(encoding="utf-8")
            name = f"{p.parent.name}_{p.stem}"
            for server in ("intl_en", "tw"):
                parsed = post(base, "/api/parse", {"text": text, "server": server})
                (out / f"{name}.{server}.parse.json").write_bytes(clean(parsed))
                rows = json.loads(parsed).get("rows") or []
                body = {"text": text, "server": server, "rows": rows, "status": "any"}
                (out / f"{name}.{server}.search.json").write_bytes(clean(post(base, "/api/search", body)))
            body = {"text": text, "server": "intl_en"}
            (out / f"{name}.norows.search.json").write_bytes(clean(post(base, "/api/search", body)))
        print(f"{len(files)} items written to {out}")
    finally:
        app.terminate()
        app.wait()
        site.stdin.close()
        site.wait()
        shutil.rmtree(cache, ignore_errors=True)


if __name__ == "__main__":
    main()
