#!/usr/bin/env bash
# bench/upnp/run.sh BUILD: parses a generated 50,000-item Browse answer and prints time and
# peak memory; when the build has the GUPnP-AV peer, times it on the same DIDL-Lite and prints
# the ratio. Each parse runs in a fresh process so that its peak memory is its own.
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
"$bench" soap "$work/answer.xml" | tee "$work/soap"
"$bench" didl "$work/didl.xml" | tee "$work/didl"

seconds() { sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$1"; }
if [ -x "$peer" ]; then
  "$peer" didl "$work/didl.xml" | tee "$work/peer-didl"
  "$peer" soap "$work/answer.xml" | tee "$work/peer-soap"
  awk -v pd="$(seconds "$work/peer-didl")" -v ps="$(seconds "$work/peer-soap")" \
      -v od="$(seconds "$work/didl")" -v os="$(seconds "$work/soap")" 'BEGIN {
    printf "ratio whole answer: peer/ours=%.1f  DIDL-Lite alone: peer/ours=%.1f (goal: at least 3)\n",
           ps / os, pd / od }'
else
  echo "peer: GUPnP-AV not found by pkg-config for this build; no comparison"
fi
