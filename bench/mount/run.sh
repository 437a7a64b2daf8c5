#!/usr/bin/env bash
# The mount against its ceiling and its peer, from one run on a private test network, all from
# the client namespace:
# 1. Sequential reading of a 1 GiB item from minidlna, taking turns run by run: through
#    `lumenhall mount` (dd from the mounted file), through the FUSE floor (fuse_floor: a file of
#    the same size served from memory, the most any FUSE file system reaches here) and with curl
#    on the item's URL.
# 2. During a copy through the mount at 40 Mbit/s (the server's side of the link shaped with
#    tc): ls -l of a folder of 260 photos, listed for the first time and again; and a copy that
#    the server stops answering for 7 s (SIGSTOP) in the middle, which must come out whole.
# $1: the build folder (holding host/lumenhall and bench/mount/fuse_floor); $2, optional:
# another lumenhall program measured the same way in the same run (the one before a change).
# Needs root, /dev/fuse, fusermount3 and tc.
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER [OTHER_PROGRAM]}
other=${2:-}
top=$(cd "$(dirname "$0")/../.." && pwd)
program="$build/host/lumenhall"
floor="$build/bench/mount/fuse_floor"
testnet="$top/tools/testnet"
for built in "$program" "$floor" ${other:+"$other"}; do
  [ -x "$built" ] || { echo "mount bench: $built is not built" >&2; exit 2; }
done
[ -c /dev/fuse ] && command -v fusermount3 >/dev/null && command -v tc >/dev/null ||
  { echo "mount bench: needs /dev/fuse, fusermount3 and tc" >&2; exit 2; }

runs=5
frames=2575000  # 417-byte MPEG frames: about 1 GiB
net="mount-bench-$$"
work=$(mktemp -d /tmp/lumenhall-mount-bench-XXXXXX)
net_up=0
cleanup() {
  [ "$net_up" = 1 ] && "$testnet" down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/media/photos" "$work/mnt" "$work/floor" "$work/other"
# MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) with random payload, so minidlna indexes it.
python3 - "$work/media/bench.mp3" "$frames" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2]) // 1000):
        out.write(b"".join(b"\xff\xfb\x90\x64" + os.urandom(413) for _ in range(1000)))
PY
size=$(stat -c %s "$work/media/bench.mp3")
# shellcheck source=../../tools/demo-media
source "$top/tools/demo-media"
for i in $(seq -w 1 260); do from_hex "$photo_hex" >"$work/media/photos/photo $i.jpg"; done

"$testnet" up "$net" >/dev/null
net_up=1
server_pid=$("$testnet" serve "$net" minidlna "$work/media" --friendly-name "Lumenhall bench" \
  --notify-interval 1)
top_folder="/Lumenhall bench/Browse Folders"
for _ in $(seq 120); do
  "$testnet" exec "$net" client "$program" --wait 1 info "$top_folder/bench" >"$work/info" \
    2>/dev/null && [ "$("$testnet" exec "$net" client "$program" --wait 1 ls \
    "$top_folder/photos" 2>/dev/null | wc -l)" = 260 ] && break
  sleep 1
done
url=$(sed -n 's/^url: //p' "$work/info")
[ -n "$url" ] || { echo "mount bench: minidlna did not show the item" >&2; exit 1; }

# `ip netns exec` gives each command a mount namespace of its own: the mounts, dd, ls and curl
# run in one shell there, so that they see the mounts.
cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
program=$1 floor=$2 other=$3 work=$4 folder=$5 url=$6 size=$7 runs=$8 testnet=$9
net=${10} server_pid=${11}
"$floor" "$work/floor" "$size" &
floor_pid=$!
mount_with() {  # PROGRAM FOLDER
  "$1" --wait 2 mount "$2" 2>>"$work/mount.log" &
}
mount_with "$program" "$work/mnt"
ours_pid=$!
other_pid=
if [ -n "$other" ]; then mount_with "$other" "$work/other"; other_pid=$!; fi
shaped=0
trap '[ "$shaped" = 1 ] && "$testnet" exec "$net" server tc qdisc del dev veth0 root 2>/dev/null
  kill -CONT "$server_pid" 2>/dev/null
  for m in mnt floor other; do fusermount3 -u "$work/$m" 2>/dev/null || true; done
  wait' EXIT
for _ in $(seq 120); do
  [ -f "$work/mnt$folder/bench.mp3" ] && [ -f "$work/floor/floor.bin" ] &&
    { [ -z "$other" ] || [ -f "$work/other$folder/bench.mp3" ]; } && break
  sleep 0.5
done
[ -f "$work/mnt$folder/bench.mp3" ] || { echo "mount bench: the item did not show" >&2; exit 1; }

now() { date +%s%N; }
# MiB/s of a command that reads the whole item.
rate() {
  local start end
  start=$(now)
  "$@" >/dev/null
  end=$(now)
  python3 -c "print(f'{$size / 1048576 / (($end - $start) / 1e9):.1f}')"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

echo "1. sequential reading: $size bytes ($url), $runs runs each, taking turns"
ours=() others=() floors=() curls=()
for run in $(seq "$runs"); do
  o=$(rate dd if="$work/mnt$folder/bench.mp3" of=/dev/null bs=1M status=none)
  line="run $run: ours $o"
  ours+=("$o")
  if [ -n "$other" ]; then
    b=$(rate dd if="$work/other$folder/bench.mp3" of=/dev/null bs=1M status=none)
    others+=("$b")
    line+=", other $b"
  fi
  f=$(rate dd if="$work/floor/floor.bin" of=/dev/null bs=1M status=none)
  c=$(rate curl -s -o /dev/null "$url")
  floors+=("$f") curls+=("$c")
  echo "$line, FUSE floor $f, curl $c MiB/s"
done
mo=$(median "${ours[@]}") mf=$(median "${floors[@]}") mc=$(median "${curls[@]}")
echo "median MiB/s: ours $mo, FUSE floor $mf, curl $mc"
echo "  ours / floor $(ratio "$mo" "$mf"), ours / curl $(ratio "$mo" "$mc"), floor / curl $(ratio "$mf" "$mc")"
if [ -n "$other" ]; then
  mb=$(median "${others[@]}")
  echo "  other: $mb MiB/s; other / floor $(ratio "$mb" "$mf"), other / curl $(ratio "$mb" "$mc")"
fi

# 2. With the server's side shaped to 40 Mbit/s.
"$testnet" exec "$net" server tc qdisc add dev veth0 root tbf rate 40mbit burst 64kb latency 400ms
shaped=1
ms_of() { python3 -c "print(f'{($2 - $1) / 1e6:.1f}')"; }
during_copy() {  # ROOT LABEL: ls -l of the photos while 40 MiB are copied through that mount
  local root=$1 label=$2 copy start end first again
  dd if="$root$folder/bench.mp3" of=/dev/null bs=1M count=40 status=none &
  copy=$!
  sleep 1
  start=$(now)
  ls -l "$root$folder/photos" >"$work/ls" 2>&1 || true
  end=$(now)
  first=$(ms_of "$start" "$end")
  start=$(now)
  ls -l "$root$folder/photos" >/dev/null 2>&1 || true
  end=$(now)
  again=$(ms_of "$start" "$end")
  wait "$copy" || true
  echo "  $label: ls -l of 260 photos during a copy at 40 Mbit/s: $first ms first, $again ms again ($(($(wc -l <"$work/ls") - 1)) shown)"
}
stall() {  # ROOT LABEL: 20 MiB copied through that mount while the server stops for 7 s
  local root=$1 label=$2 copy status=0 start end verdict
  rm -f "$work/copy"
  start=$(now)
  dd if="$root$folder/bench.mp3" of="$work/copy" bs=1M skip=100 count=20 status=none &
  copy=$!
  sleep 1
  kill -STOP "$server_pid"
  sleep 7
  kill -CONT "$server_pid"
  wait "$copy" || status=$?
  end=$(now)
  if [ "$status" = 0 ] && cmp -s "$work/copy" <(dd if="$work/media-original" bs=1M skip=100 count=20 status=none); then
    verdict="whole"
  else
    verdict="FAILED (dd status $status, $(stat -c %s "$work/copy" 2>/dev/null || echo 0) bytes)"
  fi
  echo "  $label: a copy through a 7 s stop of the server: $verdict, in $(ms_of "$start" "$end") ms"
}
echo "2. during a copy, the server's side at 40 Mbit/s"
during_copy "$work/mnt" ours
[ -n "$other" ] && during_copy "$work/other" other
stall "$work/mnt" ours
[ -n "$other" ] && stall "$work/other" other
true
INNER
ln -s "$work/media/bench.mp3" "$work/media-original"
"$testnet" exec "$net" client bash "$work/inner.sh" "$program" "$floor" "$other" "$work" \
  "$top_folder" "$url" "$size" "$runs" "$testnet" "$net" "$server_pid"
