#!/usr/bin/env bash
# bench/windows/upnp.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]: the Browse parser's benchmark
# (bench/upnp) built for Windows and run under Wine against its Linux build, on the same
# generated 50,000-item answer: the whole SOAP answer fed in 64 KiB pieces, and the DIDL-Lite
# alone. Each run is a fresh process that prints the best of its own repeats; the programs take
# turns for ROUNDS rounds (default 5): medians of the times and of the rounds' own ratios. The
# times are taken inside the programs: Wine's start of a process is not in them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"
bench_arguments upnp "$@"

parser_linux=$linux/bench/upnp/upnp_browse_bench
parser_windows=$windows/bench/upnp/upnp_browse_bench.exe
require_programs upnp "$parser_linux" "$parser_windows"

work=$(mktemp -d /tmp/lumenhall-winbench-upnp-XXXXXX)
cleanup() {
  stop_bench_wine
  rm -rf "$work"
}
trap cleanup EXIT
start_bench_wine "$windows"
"$parser_linux" generate "$work" 50000 >/dev/null
sync

# parse SIDE MODE COMMAND...: appends "ROUND SIDE MODE seconds" from the program's result line.
parse() {
  local side=$1 mode=$2 seconds
  shift 2
  seconds=$(timeout 300 "$@" </dev/null | tr -d '\r' | awk '$1 == "result" {
    for (i = 2; i <= NF; i++) if ($i ~ /^seconds=/) print substr($i, 9) }')
  [ -n "$seconds" ] || { echo "upnp bench: $side $mode gave no result" >&2; exit 1; }
  echo "$round $side $mode $seconds" >>"$work/results"
}

for round in $(seq "$rounds"); do
  parse wine soap wine "$parser_windows" soap "$work/answer.xml"
  parse linux soap "$parser_linux" soap "$work/answer.xml"
  parse wine didl wine "$parser_windows" didl "$work/didl.xml"
  parse linux didl "$parser_linux" didl "$work/didl.xml"
done

awk -v rounds="$rounds" -f "$here/median.awk" -f "$here/upnp_summary.awk" "$work/results"
