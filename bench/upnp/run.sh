#!/usr/bin/env bash
# bench/upnp/run.sh BUILD [ROUNDS]: parses a generated 50,000-item Browse answer (whole, and its
# DIDL-Lite alone) with ours and with each peer the build has (GUPnP-AV, pugixml), and prints
# time and peak memory, then the ratios ours / peer. Ours reads the whole answer both as a
# transfer delivers it (64 KiB pieces) and held in memory, handed over at once, as the peers
# take it; and a second answer, 81,400 tracks as minidlna describes them (58.5 MB), the same
# ways, against pugixml. Each parse runs in a fresh process so that
# its peak memory is its own, and keeps the best of its 3 parses; the programs take turns for
# ROUNDS rounds (default 5) and the median of each counts, so that load from elsewhere on the
# machine weighs on all sides alike.
set -euo pipefail
build=${1:?usage: run.sh BUILD-FOLDER [ROUNDS]}
rounds=${2:-5}
dir="$build/bench/upnp"
programs=(upnp_browse_bench)
for peer in upnp_browse_bench_gupnp upnp_browse_bench_pugixml; do
  if grep -q "$peer" "$build/build.ninja"; then programs+=("$peer"); fi
done
ninja -C "$build" "${programs[@]}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/upnp_browse_bench" generate "$work" 50000
"$dir/upnp_browse_bench" generate-tracks "$work" 81400 >/dev/null
# Let the written files reach the disk first, so that writing back does not share the runs.
sync

for ((round = 1; round <= rounds; round++)); do
  for program in "${programs[@]}"; do
    "$dir/$program" soap "$work/answer.xml" >>"$work/results"
    "$dir/$program" didl "$work/didl.xml" >>"$work/results"
    case "$program" in
      upnp_browse_bench)
        "$dir/$program" whole "$work/answer.xml" >>"$work/results"
        "$dir/$program" soap "$work/tracks.xml" | sed 's/mode=/mode=tracks-/' >>"$work/results"
        "$dir/$program" whole "$work/tracks.xml" | sed 's/mode=/mode=tracks-/' >>"$work/results"
        ;;
      upnp_browse_bench_pugixml)
        "$dir/$program" soap "$work/tracks.xml" | sed 's/mode=/mode=tracks-/' >>"$work/results"
        ;;
    esac
  done
done

# The median run of each mode, then the ratios.
awk -v rounds="$rounds" '
  { for (i = 2; i <= NF; i++) { split($i, kv, "="); field[kv[1]] = kv[2] }
    mode = field["mode"]; n[mode]++; t[mode, n[mode]] = field["seconds"] + 0; line[mode, n[mode]] = $0
  }
  function median(mode,   i, j, k, tmp, order) {
    for (i = 1; i <= n[mode]; i++) order[i] = i
    for (i = 1; i <= n[mode]; i++) for (j = i + 1; j <= n[mode]; j++)
      if (t[mode, order[j]] < t[mode, order[i]]) { tmp = order[i]; order[i] = order[j]; order[j] = tmp }
    k = order[int((n[mode] + 1) / 2)]
    print line[mode, k]
    return t[mode, k]
  }
  function ratio(what, ours, peer, goal) {
    if (!((peer) in n)) return
    printf "ours / %s, %s: %.2f (%s)\n", label[peer], what, med[ours] / med[peer], goal
  }
  END {
    nmodes = split("soap didl whole gupnp-soap gupnp-didl pugixml-soap pugixml-didl tracks-soap tracks-whole tracks-pugixml-soap", modes, " ")
    for (i = 1; i <= nmodes; i++) if (modes[i] in n) med[modes[i]] = median(modes[i])
    label["gupnp-soap"] = label["gupnp-didl"] = "GUPnP-AV"
    label["pugixml-soap"] = label["pugixml-didl"] = label["tracks-pugixml-soap"] = "pugixml"
    printf "time ratios from %d interleaved rounds, each the median of the rounds'"'"' best of 3 parses:\n", rounds
    ratio("whole answer", "soap", "gupnp-soap", "goal at most 0.25")
    ratio("DIDL-Lite alone", "didl", "gupnp-didl", "goal at most 0.33")
    ratio("whole answer", "soap", "pugixml-soap", "goal at most 2")
    ratio("DIDL-Lite alone", "didl", "pugixml-didl", "goal at most 2")
    ratio("whole answer held in memory", "whole", "pugixml-soap", "goal at most 1.3")
    ratio("58.5 MB of minidlna tracks, 64 KiB pieces", "tracks-soap", "tracks-pugixml-soap", "goal at most 1.3")
    ratio("58.5 MB of minidlna tracks held in memory", "tracks-whole", "tracks-pugixml-soap", "goal at most 1.3")
    if (!("gupnp-soap" in n)) print "peer: GUPnP-AV not found by pkg-config for this build"
    if (!("pugixml-soap" in n)) print "peer: pugixml not found for this build"
  }' "$work/results"
