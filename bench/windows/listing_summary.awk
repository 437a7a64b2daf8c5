# The table of bench/windows/listing.sh from its results, one line a run:
#   ROUND SIDE CPU_US_PER_ITEM ALLOCATIONS_PER_ITEM HELD_BYTES_PER_ITEM   (SIDE wine or linux)
# with median.awk before it; -v rounds=N. The ratio is the median of the rounds' own ratios.
{ cpu[$1, $2] = $3; cpus[$2] = cpus[$2] " " $3; allocs[$2] = $4; held[$2] = $5 }
END {
  ratios = ""
  for (r = 1; r <= rounds; r++) ratios = ratios " " cpu[r, "wine"] / cpu[r, "linux"]
  printf "Listing of 100,000 generated items through the module's layers, medians of %d interleaved rounds\n", rounds
  printf "  %-26s %10s %10s\n", "", "Wine", "Linux"
  printf "  %-26s %10.2f %10.2f\n", "CPU us per item", median(cpus["wine"]), median(cpus["linux"])
  printf "  %-26s %10.1f %10.1f\n", "allocations per item", allocs["wine"], allocs["linux"]
  printf "  %-26s %10.0f %10.0f\n", "heap held bytes per item", held["wine"], held["linux"]
  printf "  Wine/Linux CPU: %.2f\n", median(ratios)
}
