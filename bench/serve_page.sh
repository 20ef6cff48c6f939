#!/usr/bin/env bash
# The page's first contentful paint through `fissora serve` in headless
# Chromium, against the same page without its scripts from the same server
# (bench/serve_page.mjs); prints every round, the medians, the ratio against
# the aim (at most 1.2) and the load before and after.
#
# Usage: bench/serve_page.sh [--rounds N]     (default 7 rounds)
# Needs node, Chromium and tests/browser/node_modules (npm ci there, or
# bash tests/browser/run once). The script builds nothing: build/fissora or $FISSORA.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
fissora=${FISSORA:-$repo/build/fissora}
rounds=7
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$rounds" in ''|*[!0-9]*|0) echo "--rounds needs a whole number of at least 1" >&2; exit 2 ;; esac
. "$here/common.sh"
bench_need_program
[ -d "$repo/tests/browser/node_modules/playwright-core" ] || { echo "run npm ci in tests/browser first" >&2; exit 2; }
echo "load before: $(uptime)"
node "$here/serve_page.mjs" "$fissora" "$rounds"
echo "load after: $(uptime)"
