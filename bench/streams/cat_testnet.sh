#!/usr/bin/env bash
# `lumenhall cat` of a 1 GiB item from gerbera on a private test network
# (tools/testnet), against curl on the item's URL from the same client
# namespace, in one run, the two taking turns for RUNS runs. The streaming
# part of a cat is its whole run less that of `cat --length 1` of the same
# item (discovery, description, browse and the first request), in wall and
# in CPU time. Prints ours / curl with the median of the runs' ratios.
# $1: the build folder (holding host/lumenhall and plugin/liblumenhall.so).
# Needs root and gerbera. Environment: RUNS (default 5).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?usage: cat_testnet.sh BUILD_FOLDER}" && pwd)
runs=${RUNS:-5}
program="$build/host/lumenhall"
module="$build/plugin/liblumenhall.so"
[ -x "$program" ] && [ -f "$module" ] || { echo "cat bench: $build holds no lumenhall" >&2; exit 2; }
command -v gerbera >/dev/null || { echo "cat bench: gerbera is not installed" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "cat bench: needs root (network namespaces)" >&2; exit 2; }

size=$((1024 * 1024 * 1024))
net="lhcat$$"
work=$(mktemp -d /tmp/lumenhall-cat-bench-XXXXXX)
. "$(dirname "${BASH_SOURCE[0]}")/gerbera_item.sh"
cleanup() {
  testnet down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

serve_gerbera_item "$size" "Cat bench" 49171

TIMEFORMAT='%R %U %S'
# "REAL CPU" of a command, its output thrown away.
timed() {
  local real user sys
  read -r real user sys < <({ time "$@" >/dev/null 2>"$work/err"; } 2>&1)
  awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN {print r, u + s}'
}

: >"$work/rows"
for run in $(seq "$runs"); do
  for turn in 1 2; do
    if [ $(( (run + turn) % 2 )) = 0 ]; then
      read -r curl_real curl_cpu < <(timed client curl -s --noproxy '*' -o /dev/null "$url")
    else
      read -r whole_real whole_cpu < <(timed ours cat "$item")
      read -r first_real first_cpu < <(timed ours cat "$item" --length 1)
    fi
  done
  awk -v wr="$whole_real" -v wc="$whole_cpu" -v fr="$first_real" -v fc="$first_cpu" \
      -v cr="$curl_real" -v cc="$curl_cpu" -v size="$size" 'BEGIN {
    print size / (wr - fr) / 1048576, size / cr / 1048576, wc - fc, cc
  }' >>"$work/rows"
done

awk -v runs="$runs" '
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { n++; os[n] = $1; cs[n] = $2; oc[n] = $3; cc[n] = $4; rs[n] = $1 / $2; rc[n] = $3 / $4 }
  END {
    printf "lumenhall cat / curl, 1 GiB from gerbera over the test network, %d runs taking turns, medians\n", runs
    printf "  streaming:   %8.1f / %8.1f MiB/s   ratio %.3f (goal: at least 0.95)\n", median(os, n), median(cs, n), median(rs, n)
    printf "  CPU for it:  %8.3f / %8.3f s       ratio %.3f (goal: at most 1.3)\n", median(oc, n), median(cc, n), median(rc, n)
  }' "$work/rows"
