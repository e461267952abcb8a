#!/usr/bin/env bash
# Times the real program from process start to its page URL on standard output (the server is
# listening by then), reads its resident memory at idle, and stops it with SIGTERM.
#   bench/startup.sh [PATH_TO_ORRELIN] [RUNS]
set -euo pipefail

bin=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build/orrelin"}
runs=${2:-20}
[ -x "$bin" ] || { echo "startup.sh: no program at $bin" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
times=()
rss=()
for ((i = 0; i < runs; i++)); do
  cache="$work/cache$i"
  fifo="$work/out$i"
  mkfifo "$fifo"
  t0=$EPOCHREALTIME
  ORRELIN_NO_BROWSER=1 ORRELIN_CACHE_DIR="$cache" "$bin" >"$fifo" 2>"$work/err$i" &
  pid=$!
  exec 3<"$fifo"
  read -r url <&3
  t1=$EPOCHREALTIME
  case "$url" in
    http://127.0.0.1:*/) ;;
    *) echo "startup.sh: unexpected first line: $url" >&2; kill "$pid"; exit 1 ;;
  esac
  # One request, then a moment of idleness before the memory is read.
  if command -v curl >/dev/null; then curl -s -o /dev/null "${url}api/state"; fi
  sleep 0.2
  rss+=("$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")")
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  exec 3<&-
  [ "$status" -eq 0 ] || { echo "startup.sh: exit status $status after SIGTERM" >&2; exit 1; }
  times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }')")
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'start to URL line: median %s ms, min %s ms, max %s ms over %d runs\n' \
  "$(median "${times[@]}")" "$(printf '%s\n' "${times[@]}" | sort -n | head -1)" \
  "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)" "$runs"
printf 'resident memory at idle: median %s kB\n' "$(median "${rss[@]}")"
