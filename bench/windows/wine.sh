# Sourced by a benchmark: a Wine prefix of the benchmarks' own inside the Windows build folder
# (made on first use, kept with the build) and its wineserver, started here in the foreground
# so that its PID is known: its CPU time counts with the Windows programs' own, and only it is
# stopped at the end.
#   start_bench_wine WINDOWS_BUILD   sets WINEPREFIX and wineserver_pid
#   stop_bench_wine                  stops that server
#   wineserver_cpu                   the server's user+system CPU so far, in seconds
wineserver_pid=

start_bench_wine() {
  export WINEPREFIX=$1/bench-wine-prefix
  export WINEDEBUG=-all
  # No Mono or Gecko installers, no desktop integration, no debugger waiting on a crash.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winedbg.exe=d"
  mkdir -p "$WINEPREFIX"
  wineserver --foreground --persistent 2>/dev/null &
  wineserver_pid=$!
  sleep 0.2
  if ! kill -0 "$wineserver_pid" 2>/dev/null; then
    echo "bench: the wineserver of $WINEPREFIX did not start (one already running?)" >&2
    wineserver_pid=
    return 1
  fi
  if [ ! -f "$WINEPREFIX/.made" ]; then
    echo "wine: making the prefix $WINEPREFIX"
    wineboot --init >"$WINEPREFIX.log" 2>&1 || { cat "$WINEPREFIX.log" >&2; return 1; }
    touch "$WINEPREFIX/.made"
  fi
  # Wine's services start with the first program: start them now, outside any measurement.
  wineboot >/dev/null 2>&1 </dev/null || true
}

stop_bench_wine() {
  if [ -n "$wineserver_pid" ]; then
    wineserver --kill 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
    wineserver_pid=
  fi
}

wineserver_cpu() {
  [ -n "$wineserver_pid" ] || { echo 0; return; }
  # Fields 14 and 15 of /proc/PID/stat (after the command name in parentheses): utime, stime.
  awk -v tick="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); print ($12 + $13) / tick}' \
    "/proc/$wineserver_pid/stat"
}
