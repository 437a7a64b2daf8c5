#!/usr/bin/env bash
# bench/windows/upnp.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]: the Browse parser's benchmark
# (bench/upnp) built for Windows and run under Wine against its Linux build, on the same
# generated 50,000-item answer: the whole SOAP answer fed in 64 KiB pieces, and the DIDL-Lite
# alone. Each run is a fresh process that prints the best of its own repeats; the programs take
# turns for ROUNDS rounds (default 5) and the medians count. The times are taken inside the
# programs: Wine's start of a process is not in them.
set -euo pipefail
linux=${1:?usage: upnp.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]}
windows=${2:?usage: upnp.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine.sh"

parser_linux=$linux/bench/upnp/upnp_browse_bench
parser_windows=$windows/bench/upnp/upnp_browse_bench.exe
for program in "$parser_linux" "$parser_windows"; do
  [ -f "$program" ] || { echo "upnp bench: $program is not built" >&2; exit 2; }
done

work=$(mktemp -d /tmp/lumenhall-winbench-upnp-XXXXXX)
cleanup() {
  stop_bench_wine
  rm -rf "$work"
}
trap cleanup EXIT
start_bench_wine "$windows"
"$parser_linux" generate "$work" 50000 >/dev/null
sync

# parse SIDE MODE COMMAND...: appends "SIDE MODE seconds" from the program's result line.
parse() {
  local side=$1 mode=$2 seconds
  shift 2
  seconds=$(timeout 300 "$@" </dev/null | tr -d '\r' | awk '$1 == "result" {
    for (i = 2; i <= NF; i++) if ($i ~ /^seconds=/) print substr($i, 9) }')
  [ -n "$seconds" ] || { echo "upnp bench: $side $mode gave no result" >&2; exit 1; }
  echo "$side $mode $seconds" >>"$work/results"
}

for round in $(seq "$rounds"); do
  parse wine soap wine "$parser_windows" soap "$work/answer.xml"
  parse linux soap "$parser_linux" soap "$work/answer.xml"
  parse wine didl wine "$parser_windows" didl "$work/didl.xml"
  parse linux didl "$parser_linux" didl "$work/didl.xml"
done

awk -v rounds="$rounds" '
  function median(list,   n, i, j, t, v) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
      t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
    }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { times[$1 " " $2] = times[$1 " " $2] " " $3 }
  END {
    printf "Browse parser on a 50,000-item answer, medians of %d interleaved rounds\n", rounds
    printf "  %-34s %12s %12s %10s\n", "", "Wine s", "Linux s", "Wine/Linux"
    n = split("soap:whole answer, 64 KiB pieces|didl:DIDL-Lite alone", rows, "|")
    for (i = 1; i <= n; i++) {
      split(rows[i], kv, ":")
      w = median(times["wine " kv[1]]); l = median(times["linux " kv[1]])
      printf "  %-34s %12.3f %12.3f %10.3f\n", kv[2], w, l, w / l
    }
  }' "$work/results"
