#!/usr/bin/env bash
# refresh_stats.sh OUTDIR
#
# Downloads fresh copies of both trade sites' stat lists into OUTDIR/stats_en.json (international
# site) and OUTDIR/stats_zh.json (Taiwan site), the files the build embeds as the built-in lists.
# Both replies are checked to be a JSON object with a "result" list before anything is replaced;
# if either download or check fails, no file is touched and the status is non-zero.
#
# ORRELIN_TRADE_ORIGIN_INTL and ORRELIN_TRADE_ORIGIN_TW replace the origins, as in the program
# (a mirror, or a local copy as file:///some/folder).
set -euo pipefail

usage() {
  echo "usage: $0 OUTDIR" >&2
  exit 2
}
[ $# -eq 1 ] || usage
outdir=$1
[ -d "$outdir" ] || { echo "refresh_stats: $outdir is not a folder" >&2; exit 2; }
command -v curl >/dev/null || { echo "refresh_stats: curl is not installed" >&2; exit 2; }

intl=${ORRELIN_TRADE_ORIGIN_INTL:-https://www.pathofexile.com}
tw=${ORRELIN_TRADE_ORIGIN_TW:-https://pathofexile.tw}
path=/api/trade2/data/stats

tmp=$(mktemp -d "${outdir%/}/.refresh_stats.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# A JSON object whose "result" is a list, checked by whichever JSON reader the machine has.
valid_stats() {
  if command -v jq >/dev/null; then
    jq -e 'type == "object" and (.result | type) == "array"' "$1" >/dev/null 2>&1
  elif command -v python3 >/dev/null; then
    python3 -c 'import json,sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if isinstance(d, dict) and isinstance(d.get("result"), list) else 1)' "$1" 2>/dev/null
  else
    echo "refresh_stats: neither jq nor python3 is installed to check the replies" >&2
    return 1
  fi
}

fetch() {  # fetch URL FILE
  local url=$1 file=$2
  if ! curl --fail --silent --show-error --location --compressed \
      --connect-timeout 10 --max-time 120 \
      -H "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/128.0 Safari/537.36 Orrelin/1.0.0" \
      -H "Accept: application/json" \
      -H "Accept-Language: en-US,en;q=0.9" \
      -o "$file" "$url" 2>"$tmp/curl.err"; then
    echo "refresh_stats: download of $url failed: $(tr '\n' ' ' <"$tmp/curl.err")" >&2
    return 1
  fi
  if ! valid_stats "$file"; then
    echo "refresh_stats: $url did not answer with a JSON object holding a \"result\" list" >&2
    return 1
  fi
}

status=0
fetch "$intl$path" "$tmp/stats_en.json" || status=1
fetch "$tw$path" "$tmp/stats_zh.json" || status=1
if [ $status -ne 0 ]; then
  echo "refresh_stats: nothing was replaced in $outdir" >&2
  exit 1
fi

mv -f "$tmp/stats_en.json" "${outdir%/}/stats_en.json"
mv -f "$tmp/stats_zh.json" "${outdir%/}/stats_zh.json"
for f in stats_en.json stats_zh.json; do
  echo "refresh_stats: wrote ${outdir%/}/$f ($(wc -c <"${outdir%/}/$f") bytes)"
done
