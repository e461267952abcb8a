#!/usr/bin/env bash
# Checks refresh_stats.sh without a network: the origins point at local folders (file://), one
# serving good stat lists, one serving a reply that is no stat list, one serving nothing.
set -euo pipefail
# Without curl or a JSON reader the tool cannot run at all: skipped (ctest's SKIP_RETURN_CODE).
command -v curl >/dev/null || exit 77
command -v jq >/dev/null || command -v python3 >/dev/null || exit 77
script="$(cd "$(dirname "$0")" && pwd)/refresh_stats.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/good/api/trade2/data" "$work/bad/api/trade2/data" "$work/none" "$work/out"
echo '{"result":[{"id":"explicit","entries":[]}]}' >"$work/good/api/trade2/data/stats"
echo '[{"result":[]}]' >"$work/bad/api/trade2/data/stats"
echo old-en >"$work/out/stats_en.json"
echo old-zh >"$work/out/stats_zh.json"
fail() { echo "FAIL: $*" >&2; exit 1; }
unchanged() {
  [ "$(cat "$work/out/stats_en.json")" = old-en ] && [ "$(cat "$work/out/stats_zh.json")" = old-zh ] ||
    fail "$1: a file was replaced"
  [ -z "$(ls -A "$work/out" | grep -v '^stats_')" ] || fail "$1: temporary files left behind"
}

# One site answers with something that is no stat list: nothing is replaced.
if ORRELIN_TRADE_ORIGIN_INTL="file://$work/good" ORRELIN_TRADE_ORIGIN_TW="file://$work/bad" \
    bash "$script" "$work/out" 2>"$work/err"; then fail "a bad reply was accepted"; fi
grep -q 'did not answer with a JSON object' "$work/err" || fail "no message for a bad reply"
unchanged "bad reply"

# One site cannot be reached: nothing is replaced.
if ORRELIN_TRADE_ORIGIN_INTL="file://$work/none" ORRELIN_TRADE_ORIGIN_TW="file://$work/good" \
    bash "$script" "$work/out" 2>"$work/err"; then fail "a failed download was accepted"; fi
grep -q 'download of file://.*failed' "$work/err" || fail "no message for a failed download"
unchanged "failed download"

# Both good: both files replaced.
ORRELIN_TRADE_ORIGIN_INTL="file://$work/good" ORRELIN_TRADE_ORIGIN_TW="file://$work/good" \
  bash "$script" "$work/out" >/dev/null || fail "good replies were refused"
cmp -s "$work/out/stats_en.json" "$work/good/api/trade2/data/stats" || fail "stats_en.json not written"
cmp -s "$work/out/stats_zh.json" "$work/good/api/trade2/data/stats" || fail "stats_zh.json not written"

# Usage errors.
if bash "$script" 2>/dev/null; then fail "no argument accepted"; fi
if bash "$script" "$work/missing" 2>/dev/null; then fail "a missing folder accepted"; fi
