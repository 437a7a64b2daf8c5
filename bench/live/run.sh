#!/usr/bin/env bash
# How soon a file added to a served folder shows: minidlna and gerbera (each following its
# media folder through inotify) on a private test network, `lumenhall mount` in the client
# namespace with the server's Music folder listed (so observed). For each server, runs times:
# a new file is written, then `ls` of the folder through the mount every 100 ms until the name
# shows (at most 90 s), and the module's trace line that told the folder. Prints each run and
# the median. $1: the build folder (holding host/lumenhall). Needs root, /dev/fuse and
# fusermount3.
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER}
top=$(cd "$(dirname "$0")/../.." && pwd)
program="$build/host/lumenhall"
testnet="$top/tools/testnet"
[ -x "$program" ] || { echo "live bench: $program is not built" >&2; exit 2; }
[ -c /dev/fuse ] && command -v fusermount3 >/dev/null ||
  { echo "live bench: needs /dev/fuse and fusermount3" >&2; exit 2; }

runs=${LIVE_BENCH_RUNS:-3}
net="live-bench-$$"
work=$(mktemp -d /tmp/lumenhall-live-bench-XXXXXX)
net_up=0
cleanup() {
  [ "$net_up" = 1 ] && "$testnet" down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

track() {  # FILE: half a second of MPEG-1 layer III silence
  python3 - "$1" <<'PY'
import sys
frame = b"\xff\xfb\x90\x64" + bytes(413)
open(sys.argv[1], "wb").write(frame * 20)
PY
}
for kind in minidlna gerbera; do
  mkdir -p "$work/$kind/Music"
  track "$work/$kind/Music/alpha.mp3"
done
mkdir -p "$work/mnt"

"$testnet" up "$net" >/dev/null
net_up=1
for kind in minidlna gerbera; do
  "$testnet" serve "$net" "$kind" "$work/$kind" --friendly-name "Live $kind" --watch-media \
    --notify-interval 1 >/dev/null
done

cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
program=$1 work=$2 runs=$3
"$program" --verbose --wait 2 mount "$work/mnt" 2>"$work/mount.log" &
mount_pid=$!
trap 'fusermount3 -u "$work/mnt" 2>/dev/null || true; wait "$mount_pid" || true' EXIT
declare -A folder
folder[minidlna]="$work/mnt/Live minidlna/Browse Folders/Music"
folder[gerbera]="$work/mnt/Live gerbera/PC Directory$work/gerbera/Music"
for kind in minidlna gerbera; do
  for _ in $(seq 120); do ls "${folder[$kind]}" 2>/dev/null | grep -q alpha && break; sleep 0.5; done
  ls "${folder[$kind]}" | grep -q alpha || { echo "live bench: $kind's Music did not show" >&2; exit 1; }
done
# A subscription that stays silent is found out after 10 s; a polled server then reads its
# update id to compare with.
sleep 15
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
for kind in minidlna gerbera; do
  times=()
  for run in $(seq "$runs"); do
    name="new-$run"
    lines=$(wc -l <"$work/mount.log")
    start=$(date +%s%N)
    python3 -c "open('$work/$kind/Music/$name.mp3','wb').write((b'\xff\xfb\x90\x64'+bytes(413))*20)"
    seen=""
    for _ in $(seq 900); do
      if ls "${folder[$kind]}" | grep -q "^$name"; then seen=$(date +%s%N); break; fi
      sleep 0.1
    done
    told=$(tail -n +"$((lines + 1))" "$work/mount.log" | grep -m1 "folder: content of" || true)
    if [ -n "$seen" ]; then
      ms=$(( (seen - start) / 1000000 ))
      times+=("$ms")
      echo "$kind run $run: in ls after $ms ms; told: ${told:-no line}"
    else
      echo "$kind run $run: not in ls within 90 s; told: ${told:-no line}"
    fi
  done
  if [ ${#times[@]} -gt 0 ]; then
    echo "$kind: median $(median "${times[@]}") ms over ${#times[@]} of $runs runs"
  else
    echo "$kind: never shown without a remount"
  fi
done
grep -E "events: .*(subscribed|polled by|no initial event|initial event)" "$work/mount.log" |
  sed 's/^lumenhall: trace: //' | sort -u | head -8
INNER
"$testnet" exec "$net" client bash "$work/inner.sh" "$program" "$work" "$runs"
