# The table of bench/windows/upnp.sh from its results, one line a run:
#   ROUND SIDE MODE SECONDS   (SIDE wine or linux, MODE soap or didl)
# with median.awk before it; -v rounds=N. The ratio is the median of the rounds' own ratios.
{ seconds[$1, $2, $3] = $4; times[$2, $3] = times[$2, $3] " " $4 }
END {
  printf "Browse parser on a 50,000-item answer, medians of %d interleaved rounds\n", rounds
  printf "  %-34s %10s %10s %11s\n", "", "Wine s", "Linux s", "Wine/Linux"
  n = split("soap:whole answer, 64 KiB pieces|didl:DIDL-Lite alone", rows, "|")
  for (i = 1; i <= n; i++) {
    split(rows[i], kv, ":")
    ratios = ""
    for (r = 1; r <= rounds; r++) ratios = ratios " " seconds[r, "wine", kv[1]] / seconds[r, "linux", kv[1]]
    printf "  %-34s %10.3f %10.3f %11.3f\n", kv[2], median(times["wine", kv[1]]),
      median(times["linux", kv[1]]), median(ratios)
  }
}
