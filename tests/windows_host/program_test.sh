#!/usr/bin/env bash
# lumenhall.exe end to end under Wine: the Windows program loading the Windows module, in a
# test network of its own (tools/testnet, tools/wine-testnet) against minidlna serving the
# demo's media (tools/demo-media: non-ASCII names in nested folders) and a sparse file past
# 2 GiB (64-bit sizes, and a download long enough to interrupt). The cases share the one
# network and server; each prints its name and what went wrong. Exit status 77: skipped (not
# root, or no minidlna).
#   program_test.sh WINDOWS-BUILD-DIR
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "$1" && pwd)
program=$build/host/lumenhall.exe
testnet=$top/tools/testnet
server="Lumenhall wine"
wait_seconds=90  # discovery and indexing: looks, a second apart, for at most this long
big_size=$((3 * 1024 * 1024 * 1024))
interrupt_tries=300  # times 0.1 s: how long a download may take to start writing
. "$top/tools/demo-media"

[ "$(id -u)" = 0 ] || { echo "skipped: needs root (network namespaces)"; exit 77; }
command -v minidlnad >/dev/null || { echo "skipped: no minidlna (./run setup)"; exit 77; }
[ -f "$program" ] || { echo "no $program"; exit 1; }
# Wine turns the arguments into UTF-16 by the locale.
export LC_ALL=C.UTF-8

name=wh$$
work=$(mktemp -d /tmp/lh-winhost-XXXXXX)
media=$work/media
cleanup() {
  "$top/tools/wine-testnet" "$name" --build "$build" --stop >/dev/null 2>&1 || true
  "$testnet" down "$name" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() {
  echo "FAILED: $current: $*"
  failures=$((failures + 1))
}

# run ARGS...: the program's exit status in $status, its output in $out (and $work/out, byte
# for byte), its messages in $err.
run() {
  status=0
  "$top/tools/wine-testnet" "$name" --build "$build" -- "$program" "$@" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  out=$(tr -d '\0' <"$work/out")
  err=$(cat "$work/err")
}
# run_interrupted READY ARGS...: runs the program with ARGS in the background and, once the
# function READY holds (bounded), sends Wine's process SIGINT, which Wine turns into Ctrl-C for
# the program's console handler; then $status and $err as with run.
run_interrupted() {
  local ready=$1 pid try
  shift
  "$top/tools/wine-testnet" "$name" --build "$build" -- "$program" "$@" \
    >/dev/null 2>"$work/err" </dev/null &
  pid=$!
  for ((try = 0; try < interrupt_tries; try++)); do
    "$ready" && break
    sleep 0.1
  done
  "$ready" || fail "not ready to be interrupted in time"
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  err=$(cat "$work/err")
}
# A download that has written something.
download_started() { [ -n "$(find "$work" -maxdepth 1 -name '.lumenhall-*' -size +1M)" ]; }
# A program that made its trace file: its console handler is in place by then.
trace_made() { [ -n "$(find "$prefix/drive_c" -name 'lumenhall-trace-*' 2>/dev/null)" ]; }
# A file as Windows names it (Wine's drive Z: is the root).
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
expect_status() {  # STATUS
  [ "$status" = "$1" ] || fail "exit status $status, not $1; messages: $err"
}
expect_line() {  # TEXT LINE
  grep -qxF -- "$2" <<<"$1" || fail "no line '$2' in: $1"
}

"$testnet" up "$name" >/dev/null || exit 1
prefix=$("$top/tools/wine-testnet" "$name" --prefix)
make_media "$media"
mkdir "$media/Big"
truncate -s "$big_size" "$media/Big/huge.mp3"
"$testnet" serve "$name" minidlna "$media" --friendly-name "$server" >/dev/null || exit 1
original="$media/Music/$album/01 $track.mp3"
size=$(wc -c <"$original")
album_path="/$server/Browse Folders/Music/$album"
track_path="$album_path/$track"

current=discovery
# A look ends as soon as the server answered, also while minidlna still indexes: the looks are
# bounded by time, not by their number.
until_seconds=$((SECONDS + wait_seconds))
while :; do
  run --wait 1 info "$track_path"
  [ "$status" = 0 ] || [ "$SECONDS" -ge "$until_seconds" ] && break
  sleep 1
done
[ "$status" = 0 ] || { fail "the track did not show up: $err"; exit 1; }
big_path="/$server/Browse Folders/Big/huge"
until_seconds=$((SECONDS + wait_seconds))
while :; do
  run --wait 1 info "$big_path"
  [ "$status" = 0 ] || [ "$SECONDS" -ge "$until_seconds" ] && break
  sleep 1
done

current=ls
run ls "$album_path"
expect_status 0
expect_line "$out" "$track"
expect_line "$out" "Straße nach Åre"

current=servers_from_the_trace_file
# The description address comes from the module's trace lines: the private trace file works.
run servers
expect_status 0
grep -qE "^$server	[0-9a-f-]+	http://[0-9.:]+/[^	]*$" <<<"$out" ||
  fail "no line of the server in: $out"

current=tree
run tree "/$server/Browse Folders/Music"
expect_status 0
expect_line "$out" "├── $album/"
expect_line "$out" "└── 日本の歌/"
expect_line "$out" "    └── さくら"

current=info
run info "$track_path"
expect_status 0
expect_line "$out" "title: $track"
expect_line "$out" "size: $size"

current=cat_range
run cat --offset 1000 --length 5000 "$track_path"
expect_status 0
cmp -s "$work/out" <(tail -c +1001 "$original" | head -c 5000) || fail "not bytes 1000..5999"
run cat --offset "$size" "$track_path"
expect_status 0
[ -s "$work/out" ] && fail "bytes past the end"

current=get
run get "$track_path" "$(windows_path "$work/copy.mp3")"
expect_status 0
cmp -s "$work/copy.mp3" "$original" || fail "the copy differs from the original"

current=get_continue
head -c 1000 "$original" >"$work/resumed.mp3.part"
run get --continue "$track_path" "$(windows_path "$work/resumed.mp3")"
expect_status 0
cmp -s "$work/resumed.mp3" "$original" || fail "the carried-on copy differs from the original"
[ -e "$work/resumed.mp3.part" ] && fail "the part is left"

current=get_no_clobber
echo "mine" >"$work/kept.mp3"
run get --no-clobber "$track_path" "$(windows_path "$work/kept.mp3")"
expect_status 0
[ "$(cat "$work/kept.mp3")" = mine ] || fail "the existing file was replaced"

current=get_into_non_ascii_folder
folder="$work/Ördner für Müsik"
mkdir "$folder"
run get "$track_path" "$(windows_path "$folder")"
expect_status 0
cmp -s "$folder/$track.mp3" "$original" || fail "no '$track.mp3' equal to the original in it"

current=get_to_a_device
run get "$track_path" NUL
expect_status 1
grep -qF "NUL: exists and is not a regular file" <<<"$err" || fail "message: $err"

current=info_past_4_gib_minus_one
run info "$big_path"
expect_status 0
expect_line "$out" "size: $big_size"

current=interrupted_get
run_interrupted download_started get "$big_path" "$(windows_path "$work/huge.mp3")"
expect_status 130
[ -e "$work/huge.mp3" ] && fail "an interrupted download left its destination"
left=$(find "$work" -maxdepth 1 -name '.lumenhall-*')
[ -z "$left" ] || fail "an interrupted download left its partial file: $left"

current=interrupted_discovery
# Ctrl-C before any download ends the program at once, with the same status; the trace file
# it then leaves is removed by the next run (checked below).
run_interrupted trace_made --wait 60 ls /
expect_status 130

current=help
run help get
expect_status 0
grep -qF "  get [--no-clobber | --continue] PATH [DEST]" <<<"$out" || fail "no get in: $out"

current=server_url_that_the_module_cannot_read
run --server "https://10.77.0.1:8200/rootDesc.xml" ls /
expect_status 2
grep -qF "not https" <<<"$err" || fail "message: $err"

current=trace_file_that_is_a_folder
# Refused before the module is loaded: without its trace file the program cannot tell a
# failure from an empty folder.
export LUMENHALL_TRACE
LUMENHALL_TRACE=$(windows_path "$work")
run ls "$album_path"
unset LUMENHALL_TRACE
expect_status 1
grep -qF "lumenhall: LUMENHALL_TRACE=" <<<"$err" || fail "message: $err"
[ -z "$out" ] || fail "output: $out"

current=missing_path
run info "$album_path/Nowhere"
expect_status 1
expect_line "$err" "lumenhall: $album_path/Nowhere: no such entry"

current=mount
run mount "$(windows_path "$work")"
expect_status 1
grep -qF "not available on Windows" <<<"$err" || fail "message: $err"

current=nothing_left_behind
left=$(find "$work" "$folder" -maxdepth 1 -name '.lumenhall-*')
[ -z "$left" ] || fail "partial files left: $left"
left=$(find "$prefix/drive_c" -name 'lumenhall-trace-*' 2>/dev/null)
[ -z "$left" ] || fail "trace files left: $left"

[ $failures = 0 ] && echo "all cases passed"
exit $((failures > 0))
