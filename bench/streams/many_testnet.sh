#!/usr/bin/env bash
# Many streams at once from one gerbera on a private test network (tools/testnet): 1, 4 and 16
# stream stacks in one process (streams_bench parallel), each reading an item (256 MiB) from start
# to end, against as many curls started at once on the item's URL, from the same client
# namespace, the two taking turns for RUNS runs. Prints for each count the throughput of all
# streams together and the CPU time, ours / curl as the median of the runs' ratios, and how many
# streams of each side failed (gerbera serves only some connections at once and queues the
# rest: every stream must still complete).
# $1: the build folder (holding bench/streams/streams_bench, host/lumenhall and the module).
# Needs root and gerbera. Environment: RUNS (default 3), COUNTS (default "1 4 16"), SIZE_MIB
# (the item's size, default 256), PIN (CPUs for the stacks' process, taskset -c: one core
# makes each stream slower, so that the streams gerbera holds back wait longer).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: many_testnet.sh BUILD_FOLDER}" && pwd)
runs=${RUNS:-3}
counts=${COUNTS:-"1 4 16"}
bench="$build/bench/streams/streams_bench"
program="$build/host/lumenhall"
module="$build/plugin/liblumenhall.so"
[ -x "$bench" ] && [ -x "$program" ] || { echo "many-streams bench: $build is not built" >&2; exit 2; }
command -v gerbera >/dev/null || { echo "many-streams bench: gerbera is not installed" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "many-streams bench: needs root (network namespaces)" >&2; exit 2; }

size=$((${SIZE_MIB:-256} * 1024 * 1024))
net="lhmany$$"
work=$(mktemp -d /tmp/lumenhall-many-bench-XXXXXX)
. "$(dirname "${BASH_SOURCE[0]}")/gerbera_item.sh"
cleanup() {
  testnet down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

serve_gerbera_item "$size" "Many bench" 49173

# COUNT curls at once, each to /dev/null with a long limit; prints the failures.
curls() {
  local count=$1 i failed=0 pids=()
  for ((i = 0; i < count; i++)); do
    curl -s --noproxy '*' --max-time 300 -o /dev/null "$url" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  echo "failed $failed"
}
export -f curls
export url

TIMEFORMAT='%R %U %S'
# "REAL CPU" of a command, its output to $work/out.
timed() {
  local real user sys
  # A run whose streams failed is timed all the same: its failures are counted.
  read -r real user sys < <({ time "$@" >"$work/out" 2>"$work/err" || true; } 2>&1)
  awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN {print r, u + s}'
}
failures() { awk '$1 == "failed" {print $2}' "$work/out"; }

: >"$work/rows"
for count in $counts; do
  for run in $(seq "$runs"); do
    for turn in 1 2; do
      if [ $(( (run + turn) % 2 )) = 0 ]; then
        read -r curl_real curl_cpu < <(timed client bash -c "curls $count")
        curl_failed=$(failures)
      else
        read -r our_real our_cpu < <(timed client timeout 600 ${PIN:+taskset -c "$PIN"} "$bench" parallel "$url" "$count")
        our_failed=$(failures)
        [ -n "$our_failed" ] || our_failed=$count
      fi
    done
    echo "$count $our_real $our_cpu $our_failed $curl_real $curl_cpu $curl_failed" >>"$work/rows"
  done
done

awk -v runs="$runs" -v size="$size" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    c = $1; k = ++n[c]
    speed[c, k] = c * size / $2 / 1048576; cspeed[c, k] = c * size / $5 / 1048576
    rs[c, k] = $5 / $2; rc[c, k] = $3 / $6
    of[c] += $4; cf[c] += $7
    if (!(c in seen)) { seen[c] = 1; order[++m] = c }
  }
  END {
    printf "streams at once from one gerbera, %d MiB each, stack / curl, %d runs taking turns, medians\n", size / 1048576, runs
    for (i = 1; i <= m; i++) {
      c = order[i]
      for (k = 1; k <= n[c]; k++) { a[k] = speed[c, k]; b[k] = cspeed[c, k]; x[k] = rs[c, k]; y[k] = rc[c, k] }
      os = median(a, n[c]); cs = median(b, n[c]); r = median(x, n[c]); q = median(y, n[c])
      printf "  %2d streams: %8.1f / %8.1f MiB/s in all   ratio %.3f   CPU ratio %.3f   failed %d / %d of %d\n", c, os, cs, r, q, of[c], cf[c], c * n[c]
    }
  }' "$work/rows"
