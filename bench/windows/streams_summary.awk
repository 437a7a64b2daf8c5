# The table of bench/windows/streams.sh from its results, one line a run:
#   ROUND NAME BYTES SECONDS CPU WINESERVER_CPU   (BYTES 0: the start of a program)
# with median.awk before it; -v rounds=N.
function row(label, a,   m) {
  m = median(speed_list[a])
  printf "  %-46s %7.1f %7.1f-%-7.1f %9.3f %9.3f\n", label, m, low, high, median(cpu_list[a]),
    median(server_list[a])
}
function ratio(label, a, b,   r, speeds, cpus) {
  for (r = 1; r <= rounds; r++) {
    speeds = speeds " " speed[r, a] / speed[r, b]; cpus = cpus " " cpu[r, a] / cpu[r, b]
  }
  printf "  %-46s %7.3f %7.3f\n", label, median(speeds), median(cpus)
}
$3 > 0 {
  gib = $3 / 1073741824
  speed[$1, $2] = $3 / $4 / 1048576; cpu[$1, $2] = ($5 + $6) / gib
  speed_list[$2] = speed_list[$2] " " speed[$1, $2]; cpu_list[$2] = cpu_list[$2] " " cpu[$1, $2]
  server_list[$2] = server_list[$2] " " $6 / gib
}
$3 == 0 { wall[$2] = wall[$2] " " $4 * 1000; start_cpu[$2] = start_cpu[$2] " " ($5 + $6) * 1000 }
END {
  printf "1 GiB from nginx over loopback, medians of %d interleaved rounds\n", rounds
  printf "  %-46s %7s %-15s %9s %9s\n", "", "MiB/s", " range", "CPU s/GiB", "wineserver"
  row("stream stack, Windows build under Wine", "stack-wine")
  row("curl, Linux", "curl")
  row("stream stack, Linux build", "stack-linux")
  row("libcurl loop, Windows build under Wine", "libcurl-wine")
  row("libcurl loop, Linux build", "libcurl-linux")
  row("socket read loop, Windows build under Wine", "socket-wine")
  row("socket read loop, Linux build", "socket-linux")
  printf "ratios ours/peer, medians of the rounds' ratios   MiB/s  CPU/GiB\n"
  ratio("stack under Wine / curl on Linux", "stack-wine", "curl")
  ratio("stack under Wine / libcurl under Wine", "stack-wine", "libcurl-wine")
  ratio("stack on Linux / curl on Linux", "stack-linux", "curl")
  printf "Wine's own cost: Windows build under Wine / Linux build\n"
  ratio("stream stack", "stack-wine", "stack-linux")
  ratio("libcurl loop", "libcurl-wine", "libcurl-linux")
  ratio("socket read loop", "socket-wine", "socket-linux")
  printf "start of a program that only prints its usage, medians\n"
  printf "  %-46s %7.1f ms wall %7.1f ms CPU\n", "Windows build under Wine, warm wineserver",
    median(wall["start-wine"]), median(start_cpu["start-wine"])
  printf "  %-46s %7.1f ms wall %7.1f ms CPU\n", "Linux build", median(wall["start-linux"]),
    median(start_cpu["start-linux"])
}
