#!/usr/bin/env bash
# /api/parse of the real program under load: wrk with 2 threads and 4 connections posts one real
# rare item text over loopback for a few seconds. The program is pinned to two cores (as a small
# machine has) and its trade origins point at a closed loopback port, so the built-in stat lists
# are used and nothing leaves the machine.
#   bench/parse_load.sh [PATH_TO_ORRELIN] [SECONDS] [ITEM_FILE]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bin=${1:-"$root/build/orrelin"}
secs=${2:-10}
item=${3:-"$root/../shared/data/items/en/helmet-rare-advanced.txt"}
cores=${ORRELIN_BENCH_CORES:-0,1}
[ -x "$bin" ] || { echo "parse_load.sh: no program at $bin" >&2; exit 2; }
[ -r "$item" ] || { echo "parse_load.sh: no item text at $item" >&2; exit 2; }

if ! command -v wrk >/dev/null; then
  apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null
fi

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The request body: {"text": <the item text as a JSON string>}.
awk 'BEGIN { printf "{\"text\":\"" }
     { gsub(/\\/, "\\\\"); gsub(/"/, "\\\""); gsub(/\r/, "\\r"); gsub(/\t/, "\\t"); printf "%s\\n", $0 }
     END { printf "\"}" }' "$item" >"$work/body.json"
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$work/body.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA

pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$cores"); fi
mkfifo "$work/out"
ORRELIN_NO_BROWSER=1 ORRELIN_CACHE_DIR="$work/cache" \
  ORRELIN_TRADE_ORIGIN_INTL=http://127.0.0.1:1 ORRELIN_TRADE_ORIGIN_TW=http://127.0.0.1:1 \
  ORRELIN_RATES_ORIGIN=http://127.0.0.1:1 \
  "${pin[@]}" "$bin" >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"
read -r -t 20 url <&3 || { echo "parse_load.sh: no URL line" >&2; exit 1; }

# One request first: it builds the stat list, which the load should not count.
status=$(curl -s -o "$work/first.json" -w '%{http_code}' -H 'Content-Type: application/json' \
  --data-binary @"$work/body.json" "${url}api/parse")
[ "$status" = 200 ] || { echo "parse_load.sh: /api/parse answered $status" >&2; cat "$work/first.json" >&2; exit 1; }

echo "program on cores $cores, $url, item $(basename "$item")"
wrk -t2 -c4 -d"${secs}s" --latency -s "$work/post.lua" "${url}api/parse"
