#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in build-fuzz/ and runs each for a
# bounded time on a seed corpus made from the shared real data in a temporary folder.
#
#   tests/fuzz/run.sh [TARGET...]          default: every tests/fuzz/fuzz_*.cpp
#   FUZZ_SECONDS=60   time per target      FUZZ_JOBS=1  parallel fuzzing processes per target
#   FUZZ_BUILD_ONLY=1 build and stop       FUZZ_CORPUS=DIR  keep the corpus there (default: a temporary
#                                          folder, removed at the end)
#
# A maintainer tool, not part of CI. Needs clang and Debian's libclang-rt-14-dev (libFuzzer and
# the sanitizer runtimes). Crash, leak and time-out inputs land in build-fuzz/artifacts/TARGET/.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
data="$(cd "$root/../shared/data" && pwd)"
out="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"
export CC="${CC:-clang}" CXX="${CXX:-clang++}"

san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

# The libraries, instrumented for coverage but without libFuzzer's main.
mkdir -p "$out"
cmake -S "$root" -B "$out/lib" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O1 -g -fsanitize=fuzzer-no-link $san" \
  -DORRELIN_BUILD_TESTS=OFF -DORRELIN_BUILD_BENCH=OFF >"$out/configure.log"
cmake --build "$out/lib" -j"$(nproc)" --target orrelin_app >"$out/build.log"

# The targets.
mkdir -p "$out/bin"
libs=()
for m in app trade stats prices store platform item json text; do libs+=("$out/lib/liborrelin_$m.a"); done
if [ $# -gt 0 ]; then targets=("$@"); else
  targets=()
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
for t in "${targets[@]}"; do
  "$CXX" -std=c++20 -O1 -g -fsanitize=fuzzer $san -Wall -Wextra \
    -I"$root/src" -I"$root/tests/fuzz" -DORRELIN_DATA_DIR="\"$data\"" \
    "$root/tests/fuzz/$t.cpp" "${libs[@]}" -lsimdjson $(pkg-config --libs re2 cpp-httplib libcurl) \
    -o "$out/bin/$t"
done
[ "${FUZZ_BUILD_ONLY:-}" = 1 ] && exit 0

# Seeds: the real item texts, replies and built-in lists, cut into pieces that fit max_len.
if [ -n "${FUZZ_CORPUS:-}" ]; then
  corpus="$FUZZ_CORPUS"
else
  corpus="$(mktemp -d /tmp/orrelin-fuzz-corpus.XXXXXX)"
  trap 'rm -rf "$corpus"' EXIT
fi
echo "corpus: $corpus"
seed() {  # seed TARGET NAME < bytes
  mkdir -p "$corpus/$1"
  cat >"$corpus/$1/$2"
}
pieces() {  # pieces TARGET FILE...: every object and array of the files below 8 KiB, compact
  local t="$1"; shift
  local f
  for f in "$@"; do
    jq -c '.. | select(type == "object" or type == "array")' "$f" 2>/dev/null |
      awk 'length($0) < 8192' | head -n 150 |
      split -l 1 - "$corpus/$t/$(basename "$f" .json)." 2>/dev/null || true
  done
}
mkdir -p "$corpus"/{fuzz_item,fuzz_json,fuzz_config,fuzz_body,fuzz_reply,fuzz_text}
i=0
for f in "$data"/items/en/*.txt "$data"/items/zh/*.txt; do
  n="$(basename "$(dirname "$f")")-$(basename "$f" .txt)"
  seed fuzz_item "$n" <"$f"
  iconv -f UTF-8 -t UTF-16LE "$f" 2>/dev/null | seed fuzz_text "$n" || true
  # Amplified texts run for a good part of a second each: a few of them are seeds enough.
  if [ $((i++ % 8)) = 0 ]; then
    { printf '\001'; cat "$f"; } | seed fuzz_item "$n.line"
    { printf '\002'; cat "$f"; } | seed fuzz_item "$n.whole"
  fi
  jq -Rsc '{text: ., server: "intl_en", league: "Standard"}' "$f" | seed fuzz_body "$n"
done
trade_json=("$data"/trade/*.json)
for f in "${trade_json[@]}"; do
  if [ "$(stat -c %s "$f")" -lt 65536 ]; then
    seed fuzz_json "$(basename "$f")" <"$f"
    seed fuzz_reply "$(basename "$f")" <"$f"
  fi
done
pieces fuzz_json "${trade_json[@]}" "$data"/builtin/*.json
pieces fuzz_reply "${trade_json[@]}"
# A stat list small enough to fit: every group with its first entries.
jq -c '.result |= map(.entries |= .[:12])' "$data/trade/stats.en.2026-02.json" | seed fuzz_reply stats-small
jq -c '.result |= map(.entries |= .[:12])' "$data/builtin/stats_zh.json" | seed fuzz_reply stats-zh-small
{ cat "$data/trade/search.json"; printf '\000'; cat "$data/trade/fetch.2026-01.json"; } | seed fuzz_reply search+fetch
{ cat "$data/trade/search.json"; printf '\000'; cat "$data/trade/fetch.with-whisper.json"; } | seed fuzz_reply search+whisper
for f in "$data"/trade/headers/*.txt; do seed fuzz_reply "header-$(basename "$f")" <"$f"; done
printf '%s' '{"server":"tw","leagues":{"intl_en":"Standard","tw":"標準模式"},"auto_watch_clipboard":true,"auto_search":false,"status":"any","min_roll_percent":85,"result_count":20,"always_on_top":false}' | seed fuzz_config full
printf '%s' 'null' | seed fuzz_config null
printf '%s' '{"min_roll_percent":85.0}' | seed fuzz_config float
printf '%s' '{"leagues":null,"result_count":-3}' | seed fuzz_config leagues-null
item="$(cat "$data/items/en/boots-rare-victory-hoof.txt")"
jq -nc --arg t "$item" '{text: $t, league: "Standard", status: "any",
  rows: [{text: "+25 to maximum Life", kind: "explicit", stat_id: "explicit.stat_3299347043", min: "20", max: null, enabled: true},
         {text: "x", stat_id: "explicit.stat_1", min: 1e308, max: -0.5, enabled: true}, 3, null]}' | seed fuzz_body rows

# The runs.
declare -A maxlen=([fuzz_item]=16384 [fuzz_json]=65536 [fuzz_config]=4096 [fuzz_body]=32768 [fuzz_reply]=65536 [fuzz_text]=8192)
mkdir -p "$out/logs"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$out/artifacts/$t" "$corpus/$t"
  args=(-max_len="${maxlen[$t]:-65536}" -timeout=2 -rss_limit_mb=4096 -max_total_time="$seconds"
        -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/")
  [ "$jobs" -gt 1 ] && args+=(-fork="$jobs")
  echo "== $t: ${seconds}s, $jobs process(es)"
  if (cd "$out/logs" && "$out/bin/$t" "${args[@]}" "$corpus/$t" >"$out/logs/$t.log" 2>&1); then
    grep -E '^(#[0-9]+|stat::number_of_executed_units|stat::peak_rss_mb)' "$out/logs/$t.log" | tail -n 3
  else
    status=1
    echo "!! $t found a fault: see $out/logs/$t.log and $out/artifacts/$t/"
    grep -E 'ERROR|INVARIANT|SUMMARY|runtime error' "$out/logs/$t.log" | head -n 5 || true
  fi
done
exit $status
