#!/usr/bin/env bash
# The Windows half of the test suite: builds the third-party libraries for MinGW (once), cross-builds
# Orrelin and the Windows tests into build-win/, runs them through ctest under Wine in a fresh,
# throw-away Wine prefix, and smoke-tests orrelin.exe there (tests/wine/shell_smoke.py: single
# instance, browser launch, Ctrl+D against a game window, clipboard watch, tray menu commands).
# Needs what `scripts/setup.sh --test` installs. Works unattended (CI, root, no standard input).
#   ORRELIN_WIN_DEPS   prefix of the MinGW libraries (default: build-win-deps/ in the checkout)
#   ORRELIN_WIN_BUILD  build folder (default: build-win/ in the checkout)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
deps=${ORRELIN_WIN_DEPS:-$root/build-win-deps}
build=${ORRELIN_WIN_BUILD:-$root/build-win}

say() { echo "test_windows: $*"; }

# --- Wine phase (runs under xvfb-run: the exe smoke needs a display for its hidden window) --------
if [ "${1:-}" = "--wine-phase" ]; then
  export WINEDEBUG=-all WINEARCH=win64
  # No Mono or Gecko install dialogs during prefix creation.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(mktemp -d /tmp/orrelin-wine.XXXXXX)
  export WINEPREFIX
  smoke_dir=$(mktemp -d /tmp/orrelin-smoke.XXXXXX)
  cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX" "$smoke_dir"
  }
  trap cleanup EXIT

  t0=$SECONDS
  wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { say "wineboot made no prefix in $WINEPREFIX"; exit 1; }
  say "wine prefix ready in $((SECONDS - t0)) s"
  # A wine server of its own, and Wine's services started by a program of no interest: otherwise
  # the first test program starts them and its wine process lives until every other one has ended
  # (seen: item_labels_test "taking" the whole ctest run, and once ctest's 600 s time-out).
  wineserver -p
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

  t0=$SECONDS
  status=0
  (cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 600) </dev/null > "$smoke_dir/ctest.log" 2>&1 || status=$?
  cat "$smoke_dir/ctest.log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$smoke_dir/ctest.log" | tail -n 1 || true)
  say "Windows tests under Wine: ${summary:-no ctest summary} ($((SECONDS - t0)) s)"
  [ "$status" = 0 ] || exit "$status"

  t0=$SECONDS
  python3 "$root/tests/wine/shell_smoke.py" "$build" "$smoke_dir" "${ORRELIN_DATA_DIR:-$root/../shared/data}"
  say "orrelin.exe smoke test under Wine: $((SECONDS - t0)) s"
  exit 0
fi

# --- Build phase ---------------------------------------------------------------------------------
t0=$SECONDS
bash scripts/build_windows_deps.sh "$deps"
say "deps ready in $((SECONDS - t0)) s"

t0=$SECONDS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw64-toolchain.cmake" \
  -DORRELIN_WIN_DEPS="$deps" -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  ${ORRELIN_DATA_DIR:+-DORRELIN_DATA_DIR="$ORRELIN_DATA_DIR"} >/dev/null
cmake --build "$build" -j"$jobs"
exe_size=$(stat -c %s "$build/orrelin.exe")
say "cross build done in $((SECONDS - t0)) s; orrelin.exe is $exe_size bytes"
# The product is one file a player double-clicks: a GUI program under 8 MB that needs no MinGW DLL.
headers=$(x86_64-w64-mingw32-objdump -p "$build/orrelin.exe")
[ "$exe_size" -lt $((8 * 1024 * 1024)) ] || { say "orrelin.exe is over 8 MB"; exit 1; }
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || { say "orrelin.exe is not a GUI program"; exit 1; }
if grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)' <<<"$headers"; then
  say "orrelin.exe needs MinGW DLLs: it must be linked statically"
  exit 1
fi

t0=$SECONDS
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --wine-phase </dev/null
say "wine phase done in $((SECONDS - t0)) s"
