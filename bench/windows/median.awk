# median(LIST): the median of the numbers in the space-separated LIST; sets low and high to
# its smallest and largest. Shared by the summaries of the Windows benchmarks.
function median(list,   n, i, j, t, v) {
  n = split(list, v, " ")
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
    t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
  }
  low = v[1]; high = v[n]
  return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
