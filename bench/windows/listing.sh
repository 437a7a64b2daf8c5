#!/usr/bin/env bash
# bench/windows/listing.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]: a folder's listing through the
# module's layers (bench/listing/listing_bench.cpp: generated Browse answers parsed, the
# folder's populate, every child's name and properties) built for Windows and run under Wine
# against its Linux build, at 100,000 items (the Windows C runtime's process clock ticks in
# 15.6 ms steps: a long listing keeps that small): CPU per item, allocations per item and heap held per
# item on both sides. The programs take turns for ROUNDS rounds (default 5); the figures are
# medians, the ratio the median of the rounds' own ratios. Times are the processes' own CPU
# time, taken inside the programs: Wine's start of a process is not in them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"
bench_arguments listing "$@"

listing_linux=$linux/bench/listing/listing_bench
listing_windows=$windows/bench/listing/listing_bench.exe
require_programs listing "$listing_linux" "$listing_windows"

work=$(mktemp -d /tmp/lumenhall-winbench-listing-XXXXXX)
cleanup() {
  stop_bench_wine
  rm -rf "$work"
}
trap cleanup EXIT
start_bench_wine "$windows"

# run SIDE COMMAND...: appends "ROUND SIDE cpu allocations held" from the program's result line.
run() {
  local side=$1 line
  shift
  line=$(timeout 300 "$@" 100000 3 </dev/null | tr -d '\r' | awk '$1 == "result" {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
    print f["cpu_us_per_item"], f["allocations_per_item"], f["held_bytes_per_item"] }')
  [ -n "$line" ] || { echo "listing bench: $side gave no result" >&2; exit 1; }
  echo "$round $side $line" >>"$work/results"
}

for round in $(seq "$rounds"); do
  run wine wine "$listing_windows"
  run linux "$listing_linux"
done

awk -v rounds="$rounds" -f "$here/median.awk" -f "$here/listing_summary.awk" "$work/results"
