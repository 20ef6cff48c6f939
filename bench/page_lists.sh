#!/usr/bin/env bash
# The page with long lists, in real Chromium through `fissora serve`: long
# tasks (over 50 ms) while a 1,500-file job runs, on switching to the log
# and back, and while scrolling the log and the file list. See README.md.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fissora=${FISSORA:-$here/../build/fissora}
files=1500
rounds=3
keep=0
trace=
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --trace) trace=$2; shift 2 ;;
    *) echo "usage: $0 [--files N] [--rounds N] [--keep] [--trace DIR]" >&2; exit 2 ;;
  esac
done
# shellcheck source=common.sh
. "$here/common.sh"
bench_prepare page-lists node
[ -d "$here/../tests/browser/node_modules/playwright-core" ] ||
  { echo "run 'npm ci' in tests/browser first (playwright-core)" >&2; exit 2; }
if [ -n "$trace" ]; then mkdir -p "$trace"; trace=$(readlink -f "$trace"); fi
echo "load before: $(uptime | sed 's/.*load average: //')"
status=0
node "$here/page_lists.mjs" "$(readlink -f "$fissora")" "$work" "$files" "$rounds" ${trace:+"$trace"} || status=$?
echo "load after: $(uptime | sed 's/.*load average: //')"
exit $status
