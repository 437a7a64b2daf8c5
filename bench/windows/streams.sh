#!/usr/bin/env bash
# bench/windows/streams.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]: reads a 1 GiB file from nginx on
# 127.0.0.1 through the stream stack as the module opens an item (OpenStreamForUrl: HTTP
# stream, read-ahead, block cache), built for Windows and run under Wine, against curl on
# Linux on the same URL. Beside them, for what Wine itself costs: the same stack's Linux build,
# a libcurl read loop set as the curl program sets it and a plain socket read loop, each built
# for both systems, and the start of a program under Wine.
# The programs take turns for ROUNDS rounds (default 5). Throughput and CPU per GiB are the
# medians over the rounds (throughput with its range); a ratio is the median of the rounds' own
# ratios, so that load from elsewhere weighs on both sides of it alike. A Windows program's CPU
# includes its wineserver's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../loopback_nginx.sh"
. "$here/wine.sh"
bench_arguments streams "$@"

stack_linux=$linux/bench/streams/streams_bench
socket_linux=$linux/bench/windows/socket_read_bench
libcurl_linux=$linux/bench/windows/curl_read_bench
stack_windows=$windows/bench/streams/streams_bench.exe
socket_windows=$windows/bench/windows/socket_read_bench.exe
libcurl_windows=$windows/bench/windows/curl_read_bench.exe
require_programs streams "$stack_linux" "$socket_linux" "$libcurl_linux" "$stack_windows" \
  "$socket_windows" "$libcurl_windows"

size=$((1024 * 1024 * 1024))
work=$(mktemp -d /tmp/lumenhall-winbench-streams-XXXXXX)
cleanup() {
  stop_loopback_nginx
  stop_bench_wine
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
head -c "$size" /dev/urandom >"$work/root/item.bin"
start_loopback_nginx "$work"
url="http://127.0.0.1:$nginx_port/item.bin"
start_bench_wine "$windows"
# Warm the page cache so that every reader sees the same conditions.
curl -s --noproxy '*' -o /dev/null "$url"

# timed SECONDS OUT COMMAND...: runs COMMAND (for SECONDS at most) with its output in OUT and
# sets wall, cpu (its user + system seconds, from the shell's own count of its children) and
# server (for a command run by wine, the wineserver's CPU seconds over the same time).
timed() {
  local limit=$1 out=$2 server_before=0 begin end
  shift 2
  [ "$1" = wine ] && server_before=$(wineserver_cpu)
  begin=$(date +%s.%N)
  ( timeout "$limit" "$@" >"$out" 2>"$work/errors" </dev/null || echo "status $?" >>"$out"; times >"$work/times" )
  end=$(date +%s.%N)
  server=0
  [ "$1" = wine ] && server=$(awk -v b="$server_before" -v a="$(wineserver_cpu)" 'BEGIN {print a - b}')
  wall=$(awk -v b="$begin" -v e="$end" 'BEGIN {print e - b}')
  # The second line of times: the children's user and system time, as 0m1.234s 0m0.567s.
  cpu=$(awk 'function s(t) { sub(/s$/, "", t); split(t, p, "m"); return p[1] * 60 + p[2] }
    NR == 2 {print s($1) + s($2)}' "$work/times")
}

# measure NAME COMMAND...: runs COMMAND, whose output has the lines "bytes N" and "seconds S",
# and appends "ROUND NAME bytes seconds cpu server" to the results.
measure() {
  local name=$1 bytes seconds
  shift
  timed 300 "$work/out" "$@"
  # Windows programs end their lines with CR LF.
  bytes=$(tr -d '\r' <"$work/out" | awk '$1 == "bytes" {print $2}')
  seconds=$(tr -d '\r' <"$work/out" | awk '$1 == "seconds" {print $2}')
  if [ "$bytes" != "$size" ]; then
    echo "streams bench: $name read ${bytes:-no} bytes of $size" >&2
    cat "$work/out" "$work/errors" >&2
    exit 1
  fi
  echo "$round $name $bytes $seconds $cpu $server" >>"$work/results"
}

# start NAME COMMAND...: the start of COMMAND, which only prints its usage and ends; appends
# "ROUND NAME 0 wall cpu server".
start() {
  local name=$1
  shift
  timed 60 /dev/null "$@"
  echo "$round $name 0 $wall $cpu $server" >>"$work/results"
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  measure curl curl -s --noproxy '*' -o /dev/null \
    -w 'bytes %{size_download}\nseconds %{time_total}\n' "$url"
  measure stack-wine wine "$stack_windows" read "$url"
  measure stack-linux "$stack_linux" read "$url"
  measure libcurl-wine wine "$libcurl_windows" "$url"
  measure libcurl-linux "$libcurl_linux" "$url"
  measure socket-wine wine "$socket_windows" "$nginx_port" /item.bin
  measure socket-linux "$socket_linux" "$nginx_port" /item.bin
  start start-wine wine "$socket_windows"
  start start-linux "$socket_linux"
done

awk -v rounds="$rounds" -f "$here/median.awk" -f "$here/streams_summary.awk" "$work/results"
