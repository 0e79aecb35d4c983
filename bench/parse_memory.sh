#!/usr/bin/env bash
# Peak memory and time of varnel-parse on texts of nothing but line feeds (1 MB and 50 MB), for
# every device type: what a text that is no counting report costs. Prints figures only.
#   bench/parse_memory.sh [path/to/varnel-parse]   (default: build-bench/bin/varnel-parse)
set -euo pipefail
cd "$(dirname "$0")/.."
parse=${1:-build-bench/bin/varnel-parse}
[ -x "$parse" ] || { echo "no $parse: run scripts/bench first or name the program" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1048576 /dev/zero | tr '\0' '\n' >"$work/1mb.txt"
head -c 52428800 /dev/zero | tr '\0' '\n' >"$work/50mb.txt"
printf '%-5s %-6s %12s %8s %5s\n' type input "peak KiB" seconds exit
for input in 1mb 50mb; do
  for type in 1 2 3 4 5 6 7 8 9; do
    set +e
    /usr/bin/time -f '%M %e' -o "$work/time" "$parse" "$type" "$work/$input.txt" >/dev/null 2>&1
    rc=$?
    set -e
    read -r kib secs <"$work/time"
    printf '%-5s %-6s %12s %8s %5s\n' "$type" "$input" "$kib" "$secs" "$rc"
  done
done
