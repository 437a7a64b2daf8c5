#!/usr/bin/env bash
# bench/windows/streams.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]: reads a 1 GiB file from nginx on
# 127.0.0.1 through the stream stack as the module opens an item (OpenStreamForUrl: HTTP
# stream, read-ahead, block cache), built for Windows and run under Wine, against curl on
# Linux on the same URL. Beside them, for what Wine itself costs: the same stack's Linux build,
# a libcurl read loop set as the curl program sets it and a plain socket read loop, each built
# for both systems, and the start of a program under Wine.
# The programs take turns for ROUNDS rounds (default 5); throughput and CPU per GiB are the
# medians over the rounds. A Windows program's CPU includes its wineserver's.
set -euo pipefail
linux=${1:?usage: streams.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]}
windows=${2:?usage: streams.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/loopback_nginx.sh"
. "$here/wine.sh"

stack_linux=$linux/bench/streams/streams_bench
socket_linux=$linux/bench/windows/socket_read_bench
libcurl_linux=$linux/bench/windows/curl_read_bench
stack_windows=$windows/bench/streams/streams_bench.exe
socket_windows=$windows/bench/windows/socket_read_bench.exe
libcurl_windows=$windows/bench/windows/curl_read_bench.exe
for program in "$stack_linux" "$socket_linux" "$libcurl_linux" "$stack_windows" "$socket_windows" \
  "$libcurl_windows"; do
  [ -f "$program" ] || { echo "streams bench: $program is not built" >&2; exit 2; }
done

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

# measure NAME SIDE COMMAND...: runs COMMAND (at most five minutes), whose output has the lines
# "bytes N" and "seconds S", and appends "NAME bytes seconds cpu server" to the results: the
# CPU seconds of the program and, for SIDE wine, the wineserver's over the run.
measure() {
  local name=$1 side=$2 server_before=0 server_after=0 bytes seconds cpu
  shift 2
  [ "$side" = wine ] && server_before=$(wineserver_cpu)
  /usr/bin/time -f '%U %S' -o "$work/time" timeout 300 "$@" >"$work/out" </dev/null
  [ "$side" = wine ] && server_after=$(wineserver_cpu)
  # Windows programs end their lines with CR LF.
  bytes=$(tr -d '\r' <"$work/out" | awk '$1 == "bytes" {print $2}')
  seconds=$(tr -d '\r' <"$work/out" | awk '$1 == "seconds" {print $2}')
  [ "$bytes" = "$size" ] || { echo "streams bench: $name read ${bytes:-no} bytes of $size" >&2; exit 1; }
  cpu=$(awk '{print $1 + $2}' "$work/time")
  echo "$name $bytes $seconds $cpu $(awk -v b="$server_before" -v a="$server_after" 'BEGIN {print a - b}')" \
    >>"$work/results"
}

# start NAME SIDE COMMAND...: the wall and CPU time of starting COMMAND, which only prints its
# usage and ends; appends "NAME 0 seconds cpu server".
start() {
  local name=$1 side=$2 server_before=0 server_after=0 begin end
  shift 2
  [ "$side" = wine ] && server_before=$(wineserver_cpu)
  begin=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o "$work/time" timeout 60 "$@" >/dev/null 2>&1 </dev/null || true
  end=$(date +%s.%N)
  [ "$side" = wine ] && server_after=$(wineserver_cpu)
  awk -v n="$name" -v s="$(awk -v b="$begin" -v e="$end" 'BEGIN {print e - b}')" \
    -v b="$server_before" -v a="$server_after" '{print n, 0, s, $1 + $2, a - b}' \
    "$work/time" >>"$work/results"
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  measure curl linux curl -s --noproxy '*' -o /dev/null \
    -w 'bytes %{size_download}\nseconds %{time_total}\n' "$url"
  measure stack-wine wine wine "$stack_windows" "$url" 0
  measure stack-linux linux "$stack_linux" "$url" 0
  measure libcurl-wine wine wine "$libcurl_windows" "$url"
  measure libcurl-linux linux "$libcurl_linux" "$url"
  measure socket-wine wine wine "$socket_windows" "$nginx_port" /item.bin
  measure socket-linux linux "$socket_linux" "$nginx_port" /item.bin
  start start-wine wine wine "$socket_windows"
  start start-linux linux "$socket_linux"
done

awk -v rounds="$rounds" '
  function median(list,   n, i, j, t, v) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
      t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
    }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  function row(label, a) { printf "  %-46s %9.1f %10.3f %10.3f\n", label, s[a], c[a], w[a] }
  function ratio(label, a, b) { printf "  %-46s %9.3f %10.3f\n", label, s[a] / s[b], c[a] / c[b] }
  $2 > 0 {
    gib = $2 / 1073741824
    speed[$1] = speed[$1] " " $2 / $3 / 1048576
    cpu[$1] = cpu[$1] " " ($4 + $5) / gib; server[$1] = server[$1] " " $5 / gib
  }
  $2 == 0 { wall[$1] = wall[$1] " " $3 * 1000; cpu[$1] = cpu[$1] " " ($4 + $5) * 1000 }
  END {
    for (name in speed) { s[name] = median(speed[name]); c[name] = median(cpu[name]); w[name] = median(server[name]) }
    printf "1 GiB from nginx over loopback, medians of %d interleaved rounds\n", rounds
    printf "  %-46s %9s %10s %10s\n", "", "MiB/s", "CPU s/GiB", "wineserver"
    row("stream stack, Windows build under Wine", "stack-wine")
    row("curl, Linux", "curl")
    row("stream stack, Linux build", "stack-linux")
    row("libcurl loop, Windows build under Wine", "libcurl-wine")
    row("libcurl loop, Linux build", "libcurl-linux")
    row("socket read loop, Windows build under Wine", "socket-wine")
    row("socket read loop, Linux build", "socket-linux")
    printf "ratios of the medians, ours/peer                MiB/s   CPU/GiB\n"
    ratio("stack under Wine / curl on Linux", "stack-wine", "curl")
    ratio("stack under Wine / libcurl under Wine", "stack-wine", "libcurl-wine")
    ratio("stack on Linux / curl on Linux", "stack-linux", "curl")
    printf "Wine'"'"'s own cost: Windows build under Wine / Linux build\n"
    ratio("stream stack", "stack-wine", "stack-linux")
    ratio("libcurl loop", "libcurl-wine", "libcurl-linux")
    ratio("socket read loop", "socket-wine", "socket-linux")
    printf "  %-46s %.1f ms wall, %.1f ms CPU (Linux: %.1f ms, %.1f ms)\n",
      "start of a program, warm wineserver", median(wall["start-wine"]), median(cpu["start-wine"]),
      median(wall["start-linux"]), median(cpu["start-linux"])
  }' "$work/results"
