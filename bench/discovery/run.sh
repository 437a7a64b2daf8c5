#!/usr/bin/env bash
# How long discovery takes before a command goes on, against the discovery floor (one M-SEARCH
# and the description reads, bench/discovery/discovery_floor.cpp), on a private test network:
# first with one minidlna (`ls /SERVER` and `ls /`), then with three servers (two minidlna and
# a gerbera: `ls /`). Ours and the peer run interleaved, run by run, all from one shell in the
# client namespace; prints the medians and ours / peer.
# $1: the build folder (holding host/lumenhall and bench/discovery/discovery_floor).
# LUMENHALL_BENCH_BASELINE: another build folder (an older program) measured in the same runs.
# LUMENHALL_BENCH_RUNS: runs per case (default 11). Needs root.
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER}
top=$(cd "$(dirname "$0")/../.." && pwd)
testnet="$top/tools/testnet"
program="$build/host/lumenhall"
floor="$build/bench/discovery/discovery_floor"
baseline=${LUMENHALL_BENCH_BASELINE:-}
runs=${LUMENHALL_BENCH_RUNS:-11}
for built in "$program" "$floor" ${baseline:+"$baseline/host/lumenhall"}; do
  [ -x "$built" ] || { echo "discovery bench: $built is not built" >&2; exit 2; }
done

net="lh-bench-disc-$$"
work=$(mktemp -d /tmp/lumenhall-discovery-bench-XXXXXX)
net_up=0
cleanup() {
  [ "$net_up" = 1 ] && "$testnet" down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/media"
# Twenty frames of MPEG-1 layer III silence, so that the servers index it.
python3 - "$work/media/track.mp3" <<'PY'
import sys
frame = bytearray(417)
frame[0:4] = b"\xff\xfb\x90\x64"
open(sys.argv[1], "wb").write(bytes(frame) * 20)
PY

"$testnet" up "$net" >/dev/null
net_up=1

# Runs the cases in the client namespace: one shell, so that no namespace entry is timed.
cat >"$work/inner.sh" <<'INNER'
set -uo pipefail
floor=$1 runs=$2 servers=$3 named=$4
shift 4
programs=("$@")
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
# Milliseconds one command takes; "fail" when it failed or (ls /) listed fewer servers.
timed() {
  local want=$1 start end out
  shift
  start=$(now_ms)
  out=$("$@" 2>/dev/null) || { echo fail; return; }
  end=$(now_ms)
  if [ "$want" -gt 0 ] && [ "$(printf '%s\n' "$out" | grep -c /)" -lt "$want" ]; then
    echo fail
    return
  fi
  echo $((end - start))
}
declare -A times
cases=()
for ((p = 0; p < ${#programs[@]}; p++)); do
  [ -n "$named" ] && cases+=("$p named")
  cases+=("$p root")
done
for run in $(seq "$runs"); do
  times[floor]+=" $(timed 0 "$floor" "$servers" 5000)"
  for c in "${cases[@]}"; do
    read -r p kind <<<"$c"
    if [ "$kind" = named ]; then
      times[$c]+=" $(timed 0 "${programs[$p]}" ls "/$named")"
    else
      times[$c]+=" $(timed "$servers" "${programs[$p]}" ls /)"
    fi
  done
done
# shellcheck disable=SC2086
peer=$(median ${times[floor]})
echo "  peer: discovery floor (M-SEARCH MX 1 + $servers description read(s)): median $peer ms"
for c in "${cases[@]}"; do
  read -r p kind <<<"$c"
  values=${times[$c]}
  failed=$(grep -o fail <<<"$values" | wc -l)
  # shellcheck disable=SC2086
  m=$(median ${values//fail/})
  label="ls /"
  [ "$kind" = named ] && label="ls /$named"
  echo "  ${programs[$p]} $label: median $m ms, ours / peer $(ratio "$m" "$peer")" \
    "($failed of $runs runs failed or missed a server)"
done
INNER

wait_visible() {  # SERVER: until the program lists it (the server indexes first)
  for _ in $(seq 60); do
    "$testnet" exec "$net" client "$program" --wait 2 ls "/$1" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "discovery bench: $1 did not show" >&2
  exit 1
}

programs=("$program")
[ -n "$baseline" ] && programs+=("$baseline/host/lumenhall")

"$testnet" serve "$net" minidlna "$work/media" --friendly-name "Bench one" --port 8200 >/dev/null
wait_visible "Bench one"
echo "one minidlna, $runs runs, interleaved (ms from start to end of each command):"
"$testnet" exec "$net" client bash "$work/inner.sh" "$floor" "$runs" 1 "Bench one" "${programs[@]}"

"$testnet" serve "$net" gerbera "$work/media" --friendly-name "Bench two" >/dev/null
"$testnet" serve "$net" minidlna "$work/media" --friendly-name "Bench three" --port 8201 >/dev/null
wait_visible "Bench two"
wait_visible "Bench three"
echo "three servers (two minidlna, one gerbera), $runs runs, interleaved:"
"$testnet" exec "$net" client bash "$work/inner.sh" "$floor" "$runs" 3 "" "${programs[@]}"
