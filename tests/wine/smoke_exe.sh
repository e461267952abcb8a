#!/usr/bin/env bash
# Smoke test of the real orrelin.exe under Wine: it starts, its loopback server answers /api/state
# from Linux, and it can be ended. Run inside a Wine prefix and an X display (scripts/test_windows.sh).
# The exe is a GUI program and prints nothing, so the port is read from the sockets that the
# processes of this Wine prefix hold open in LISTEN state on 127.0.0.1 (/proc, no extra tools).
# Usage: smoke_exe.sh ORRELIN_EXE WORK_DIR
set -uo pipefail
exe=$1
work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?smoke_exe.sh runs inside a Wine prefix}"
wait_limit=${ORRELIN_SMOKE_WAIT:-30}

say() { echo "exe smoke: $*"; }

# Until the Windows shell exists, the entry returns at once and there is nothing to smoke.
if ! compgen -G "$root/src/shell/win32/*.cpp" >/dev/null; then
  say "skipped: no Windows shell sources yet (src/shell/win32/*.cpp)"
  exit 0
fi

# The cache folder lives in the work folder, under a non-ASCII name like a real user's would.
cache_unix="$work/快取"
mkdir -p "$cache_unix"
cache_win=$(winepath -w "$cache_unix" 2>/dev/null)
# winebrowser is disabled: a fallback "open the page" must not start a Linux browser here.
ORRELIN_CACHE_DIR="$cache_win" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};winebrowser.exe=d" \
  wine "$exe" </dev/null >"$work/exe.out" 2>&1 &
pid=$!

# Ports in LISTEN state on 127.0.0.1 whose sockets a process of this Wine prefix holds.
listening_ports() {
  local inodes="" p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' < "$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    inodes+=$(ls -l "$p/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\].*/\1/p')
    inodes+=$'\n'
  done
  [ -n "${inodes//$'\n'/}" ] || return 0
  # /proc/net/tcp: local address as hex IP:port, state 0A = LISTEN, inode in field 10.
  awk -v list="$inodes" 'BEGIN { n = split(list, a, "\n"); for (i = 1; i <= n; i++) if (a[i] != "") want[a[i]] = 1 }
    $4 == "0A" && ($2 ~ /^0100007F:/) && ($10 in want) { split($2, hp, ":"); print hp[2] }' /proc/net/tcp |
    while read -r hex; do echo $((16#$hex)); done
}

state_ok=0
port=""
deadline=$((SECONDS + wait_limit))
while [ $SECONDS -lt $deadline ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; rc=$?
    say "FAILED: orrelin.exe ended with status $rc before serving"
    sed 's/^/  /' "$work/exe.out" | head -n 20
    exit 1
  fi
  for p in $(listening_ports | sort -u); do
    if curl -s --max-time 5 -o "$work/state.json" -w '%{http_code}' "http://127.0.0.1:$p/api/state" >"$work/code" 2>/dev/null &&
       [ "$(cat "$work/code")" = 200 ]; then
      port=$p
      state_ok=1
      break 2
    fi
  done
  sleep 0.5
done

if [ "$state_ok" != 1 ]; then
  say "FAILED: no /api/state answer on 127.0.0.1 within ${wait_limit} s"
  kill -KILL "$pid" 2>/dev/null
  exit 1
fi
say "orrelin.exe answers /api/state on 127.0.0.1:$port: $(head -c 200 "$work/state.json")"

# End it: the process must go away within a bounded time.
kill -TERM "$pid" 2>/dev/null
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid" 2>/dev/null
  say "FAILED: orrelin.exe did not end within 10 s of SIGTERM"
  exit 1
fi
wait "$pid" 2>/dev/null
say "passed (start, /api/state, end)"
