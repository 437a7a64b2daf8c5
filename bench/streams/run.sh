#!/usr/bin/env bash
# Reads a 1 GiB file from nginx on 127.0.0.1 through the whole stream stack
# and with curl, in the same run; prints both throughputs, their ratio, and the
# latency of a random seek plus 64 KiB read against a ranged curl request.
# $1: the build folder (holding bench/streams/streams_bench).
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER}
bench="$build/bench/streams/streams_bench"
[ -x "$bench" ] || { echo "streams bench: $bench is not built" >&2; exit 2; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "streams bench: nginx is not installed" >&2; exit 2; }

size=$((1024 * 1024 * 1024))
seeks=50
work=$(mktemp -d /tmp/lumenhall-streams-bench-XXXXXX)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
head -c "$size" /dev/urandom >"$work/root/item.bin"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$port;
    root $work/root;
  }
}
CONF
"$nginx" -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
nginx_pid=$!
url="http://127.0.0.1:$port/item.bin"
for _ in $(seq 100); do
  curl -s -o /dev/null --noproxy '*' "$url" -r 0-0 && break
  sleep 0.05
done

# Warm the page cache so that both readers see the same conditions.
curl -s --noproxy '*' -o /dev/null "$url"

# The machine may be busy with other work: three rounds, curl and the stack
# taking turns, and the best round of each counts.
rounds=3
curl_speed=0
stack_speed=0
stack_seek_ms=
for round in $(seq "$rounds"); do
  speed=$(curl -s --noproxy '*' -o /dev/null -w '%{speed_download}' "$url")
  curl_speed=$(awk -v a="$curl_speed" -v b="$speed" 'BEGIN {print (b > a) ? b : a}')
  seek_arg=0
  [ "$round" = "$rounds" ] && seek_arg=$seeks
  stack_out=$("$bench" "$url" "$seek_arg")
  stack_bytes=$(awk '$1 == "bytes" {print $2}' <<<"$stack_out")
  [ "$stack_bytes" = "$size" ] || { echo "streams bench: the stack read $stack_bytes of $size bytes" >&2; exit 1; }
  speed=$(awk '$1 == "bytes" {b = $2} $1 == "seconds" {s = $2} END {printf "%.0f", b / s}' <<<"$stack_out")
  stack_speed=$(awk -v a="$stack_speed" -v b="$speed" 'BEGIN {print (b > a) ? b : a}')
  [ "$round" = "$rounds" ] && stack_seek_ms=$(awk '$1 == "seek_median_ms" {print $2}' <<<"$stack_out")
done

curl_seek_times=()
for i in $(seq "$seeks"); do
  at=$(( (RANDOM * 32768 + RANDOM) % (size - 65536) ))
  curl_seek_times+=("$(curl -s --noproxy '*' -o /dev/null -r "$at-$((at + 65535))" -w '%{time_total}' "$url")")
done
curl_seek_ms=$(printf '%s\n' "${curl_seek_times[@]}" | sort -g | awk '{a[NR] = $1} END {printf "%.3f", a[int(NR / 2) + 1] * 1000}')

awk -v cs="$curl_speed" -v st="$stack_speed" -v sk="$stack_seek_ms" -v ck="$curl_seek_ms" -v r="$rounds" 'BEGIN {
  stack = st / 1048576; curl = cs / 1048576
  printf "sequential 64 KiB reads of 1 GiB over loopback, best of %d rounds\n", r
  printf "  stream stack  %9.1f MiB/s\n", stack
  printf "  curl          %9.1f MiB/s\n", curl
  printf "  ratio         %9.3f (goal: at least 0.7)\n", stack / curl
  printf "random seek + 64 KiB read, median of the runs\n"
  printf "  stream stack  %9.3f ms\n", sk
  printf "  curl -r       %9.3f ms\n", ck
}'
