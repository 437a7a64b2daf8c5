#!/usr/bin/env bash
# bench/upnp/run.sh BUILD: parses a generated 50,000-item Browse answer and prints time and
# peak memory; when the build has the GUPnP-AV peer, times it on the same answer and DIDL-Lite
# and prints the ratios. Each parse runs in a fresh process so that its peak memory is its own;
# the programs take turns for three rounds and the best time of each counts, so that load from
# elsewhere on the machine weighs on both sides alike.
set -euo pipefail
build=${1:?usage: run.sh BUILD-FOLDER}
bench="$build/bench/upnp/upnp_browse_bench"
peer="$build/bench/upnp/upnp_browse_bench_gupnp"
ninja -C "$build" upnp_browse_bench >/dev/null
if grep -q upnp_browse_bench_gupnp "$build/build.ninja"; then
  ninja -C "$build" upnp_browse_bench_gupnp >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work" 50000
# Let the written files reach the disk first, so that writing back does not share the runs.
sync

for round in 1 2 3; do
  "$bench" soap "$work/answer.xml" >>"$work/results"
  "$bench" didl "$work/didl.xml" >>"$work/results"
  if [ -x "$peer" ]; then
    "$peer" soap "$work/answer.xml" >>"$work/results"
    "$peer" didl "$work/didl.xml" >>"$work/results"
  fi
done

# The best run of each mode, then the ratios.
awk '
  { for (i = 2; i <= NF; i++) { split($i, kv, "="); field[kv[1]] = kv[2] }
    mode = field["mode"]
    if (!(mode in best) || field["seconds"] + 0 < best[mode] + 0) { best[mode] = field["seconds"]; line[mode] = $0 }
  }
  END {
    n = split("soap didl gupnp-soap gupnp-didl", modes, " ")
    for (i = 1; i <= n; i++) if (modes[i] in line) print line[modes[i]]
    if ("gupnp-soap" in best) {
      printf "ratio whole answer: peer/ours=%.1f  DIDL-Lite alone: peer/ours=%.1f (goal: at least 3)\n",
             best["gupnp-soap"] / best["soap"], best["gupnp-didl"] / best["didl"]
    } else {
      print "peer: GUPnP-AV not found by pkg-config for this build; no comparison"
    }
  }' "$work/results"
