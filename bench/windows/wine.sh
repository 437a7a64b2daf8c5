# Sourced by the Windows benchmarks: their arguments, and a Wine prefix of their own inside the
# Windows build folder (made on first use, kept with the build) with its wineserver, started
# here in the foreground so that its PID is known: its CPU time counts with the Windows
# programs' own, and only it is stopped at the end.
#   bench_arguments BENCH "$@"       LINUX_BUILD WINDOWS_BUILD [ROUNDS] into linux, windows,
#                                    rounds (default 5)
#   require_programs BENCH FILE...   ends the benchmark unless every FILE has been built
#   start_bench_wine WINDOWS_BUILD   sets WINEPREFIX and wineserver_pid
#   stop_bench_wine                  stops that server
#   wineserver_cpu                   the server's user+system CPU so far, in seconds (10 ms ticks)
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

bench_arguments() {
  local usage="usage: $1.sh LINUX_BUILD WINDOWS_BUILD [ROUNDS]"
  linux=${2:?$usage}
  windows=${3:?$usage}
  rounds=${4:-5}
}

require_programs() {
  local bench=$1 program
  shift
  for program in "$@"; do
    [ -f "$program" ] || { echo "$bench bench: $program is not built" >&2; exit 2; }
  done
}
