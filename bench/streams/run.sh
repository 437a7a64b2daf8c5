#!/usr/bin/env bash
# The whole stream stack against curl on the same nginx on 127.0.0.1, in one
# run, the two taking turns (who goes first alternates) for RUNS runs:
# - a 1 GiB file read from start to end in 64 KiB reads: throughput and the
#   process's CPU time (user + system), against curl -o /dev/null;
# - a new stack opened, sought to a random offset and read 64 KiB, OPEN_SEEKS
#   times per run, against curl -r for the same 64 KiB (time_total);
# - then, as root with gerbera, many streams at once from gerbera (many_testnet.sh).
# Prints every figure as ours / curl with the median of the runs' ratios.
# $1: the build folder (holding bench/streams/streams_bench).
# Environment: RUNS (default 5), OPEN_SEEKS (default 30).
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER}
bench="$build/bench/streams/streams_bench"
[ -x "$bench" ] || { echo "streams bench: $bench is not built" >&2; exit 2; }
. "$(dirname "${BASH_SOURCE[0]}")/../loopback_nginx.sh"

size=$((1024 * 1024 * 1024))
runs=${RUNS:-5}
open_seeks=${OPEN_SEEKS:-30}
work=$(mktemp -d /tmp/lumenhall-streams-bench-XXXXXX)
cleanup() {
  stop_loopback_nginx
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
head -c "$size" /dev/urandom >"$work/root/item.bin"
start_loopback_nginx "$work"
url="http://127.0.0.1:$nginx_port/item.bin"

# Warm the page cache so that both readers see the same conditions.
curl -s --noproxy '*' -o /dev/null "$url"

# "REAL USER SYS" of a command, its output to $work/out.
TIMEFORMAT='%R %U %S'
timed() {
  { time "$@" >"$work/out" 2>"$work/err"; } 2>&1
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: >"$work/rows"
for run in $(seq "$runs"); do
  for turn in 1 2; do
    who=stack
    [ $(( (run + turn) % 2 )) = 0 ] && who=curl
    if [ "$who" = curl ]; then
      read -r _ user sys < <(timed curl -s --noproxy '*' -o /dev/null -w '%{speed_download}' "$url")
      curl_speed=$(cat "$work/out")
      curl_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')
    else
      read -r _ user sys < <(timed "$bench" read "$url")
      bytes=$(awk '$1 == "bytes" {print $2}' "$work/out")
      [ "$bytes" = "$size" ] || { echo "streams bench: the stack read ${bytes:-nothing} of $size bytes: $(cat "$work/err")" >&2; exit 1; }
      stack_speed=$(awk '$1 == "bytes" {b = $2} $1 == "seconds" {s = $2} END {printf "%.0f", b / s}' "$work/out")
      stack_cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')
    fi
  done
  # Open + seek + 64 KiB at random offsets: the stack's samples of the run,
  # then curl's.
  "$bench" open-seek "$url" "$size" "$open_seeks" "$run" >"$work/seek" 2>"$work/err" ||
    { echo "streams bench: open-seek failed: $(cat "$work/err")" >&2; exit 1; }
  stack_seek=$(awk '$1 == "ms" {print $2}' "$work/seek" | median)
  curl_seek_times=()
  for i in $(seq "$open_seeks"); do
    at=$(( (RANDOM * 32768 + RANDOM) % (size - 65536) ))
    curl_seek_times+=("$(curl -s --noproxy '*' -o /dev/null -r "$at-$((at + 65535))" -w '%{time_total}' "$url")")
  done
  curl_seek=$(printf '%s\n' "${curl_seek_times[@]}" | median | awk '{print $1 * 1000}')
  echo "$stack_speed $curl_speed $stack_cpu $curl_cpu $stack_seek $curl_seek" >>"$work/rows"
done

awk -v runs="$runs" -v seeks="$open_seeks" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { n++; ss[n] = $1 / 1048576; cs[n] = $2 / 1048576; sc[n] = $3; cc[n] = $4; sk[n] = $5; ck[n] = $6
    rs[n] = $1 / $2; rc[n] = $3 / $4; rk[n] = $5 / $6 }
  END {
    printf "stream stack / curl on one nginx over loopback, %d runs taking turns, medians\n", runs
    printf "  1 GiB in 64 KiB reads: %8.1f / %8.1f MiB/s   ratio %.3f (goal: at least 0.95)\n", median(ss, n), median(cs, n), median(rs, n)
    printf "  CPU for it:            %8.3f / %8.3f s       ratio %.3f (goal: at most 1.3)\n", median(sc, n), median(cc, n), median(rc, n)
    printf "  open + seek + 64 KiB:  %8.3f / %8.3f ms      ratio %.3f (goal: at most 1.5; %d per run, curl -r)\n", median(sk, n), median(ck, n), median(rk, n), seeks
  }' "$work/rows"

# Many streams at once from one gerbera on a test network: 1, 4 and 16 against as many curls.
if [ "$(id -u)" = 0 ] && command -v gerbera >/dev/null; then
  "$(dirname "${BASH_SOURCE[0]}")/many_testnet.sh" "$build"
else
  echo "many streams from gerbera: skipped (needs root and gerbera)"
fi
