#!/usr/bin/env bash
# Discovery under attack (bench/hostile_discovery/hostile_discovery_bench.cpp): for each
# scenario, how long a real server takes to arrive after the attack, or "hidden", with the
# resident memory; and the memory of the server-event queue under 500 LOCATION changes a
# second. Each scenario runs in a process of its own, on loopback only (no root needed).
# $1: the build folder. LUMENHALL_BENCH_BASELINE: another build folder (an older program)
# whose runs alternate with these. LUMENHALL_BENCH_RUNS: runs per scenario (default 3).
# LUMENHALL_BENCH_SECONDS: length of the LOCATION-change run (default 64).
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER}
baseline=${LUMENHALL_BENCH_BASELINE:-}
runs=${LUMENHALL_BENCH_RUNS:-3}
programs=("$build/bench/hostile_discovery/hostile_discovery_bench")
names=(ours)
if [ -n "$baseline" ]; then
  programs+=("$baseline/bench/hostile_discovery/hostile_discovery_bench")
  names+=(baseline)
fi
for program in "${programs[@]}"; do
  [ -x "$program" ] || { echo "hostile_discovery bench: $program is not built" >&2; exit 2; }
done
for scenario in hosts-8x16 hosts-20x16 hosts-40x4 spoofed-reboot spoofed-start squat-refused \
  squat-silent; do
  for run in $(seq "$runs"); do
    for ((p = 0; p < ${#programs[@]}; p++)); do
      echo "${names[$p]} run $run: $("${programs[$p]}" "$scenario")"
    done
  done
done
for ((p = 0; p < ${#programs[@]}; p++)); do
  echo "${names[$p]}: $("${programs[$p]}" location-changes)"
done
