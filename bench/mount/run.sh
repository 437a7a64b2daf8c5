#!/usr/bin/env bash
# Sequential reading of one 64 MiB item from minidlna on a private test network: through
# `lumenhall mount` (dd from the mounted file) and with curl on the item's URL, both from the
# client namespace, interleaved run by run. Prints each run's throughput and the medians.
# $1: the build folder (holding host/lumenhall). Needs root, /dev/fuse and fusermount3.
set -euo pipefail
build=${1:?usage: run.sh BUILD_FOLDER}
top=$(cd "$(dirname "$0")/../.." && pwd)
program="$build/host/lumenhall"
testnet="$top/tools/testnet"
[ -x "$program" ] || { echo "mount bench: $program is not built" >&2; exit 2; }
[ -c /dev/fuse ] && command -v fusermount3 >/dev/null ||
  { echo "mount bench: needs /dev/fuse and fusermount3" >&2; exit 2; }

runs=7
frames=160000  # 417-byte MPEG frames: about 64 MiB
net="lh-bench-mount-$$"
work=$(mktemp -d /tmp/lumenhall-mount-bench-XXXXXX)
net_up=0
cleanup() {
  [ "$net_up" = 1 ] && "$testnet" down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/media" "$work/mnt"
# MPEG-1 layer III frames (128 kbit/s, 44.1 kHz) with random payload, so minidlna indexes it.
python3 - "$work/media/bench.mp3" "$frames" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2]) // 1000):
        out.write(b"".join(b"\xff\xfb\x90\x64" + os.urandom(413) for _ in range(1000)))
PY
size=$(stat -c %s "$work/media/bench.mp3")

"$testnet" up "$net" >/dev/null
net_up=1
"$testnet" serve "$net" minidlna "$work/media" --friendly-name "Lumenhall bench" \
  --notify-interval 1 >/dev/null
item="/Lumenhall bench/Browse Folders/bench"
for _ in $(seq 60); do
  "$testnet" exec "$net" client "$program" --wait 1 info "$item" >"$work/info" 2>/dev/null && break
  sleep 1
done
url=$(sed -n 's/^url: //p' "$work/info")
[ -n "$url" ] || { echo "mount bench: minidlna did not show the item" >&2; exit 1; }

# `ip netns exec` gives each command a mount namespace of its own: the mount, dd and curl run
# in one shell there, so that dd sees the mount.
cat >"$work/inner.sh" <<'INNER'
set -euo pipefail
program=$1 work=$2 item=$3 url=$4 size=$5 runs=$6
"$program" --wait 2 mount "$work/mnt" 2>"$work/mount.log" &
mount_pid=$!
trap 'fusermount3 -u "$work/mnt" 2>/dev/null || true; wait "$mount_pid" || true' EXIT
file="$work/mnt$item.mp3"
for _ in $(seq 60); do [ -f "$file" ] && break; sleep 0.5; done
[ -f "$file" ] || { echo "mount bench: the item did not show in the mount" >&2; exit 1; }

# MiB/s of a command that reads the whole item.
rate() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  python3 -c "print(f'{$size / 1048576 / (($end - $start) / 1e9):.1f}')"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

echo "item: $size bytes, $url; $runs runs each, interleaved"
mounted=() direct=()
for run in $(seq "$runs"); do
  m=$(rate dd if="$file" of=/dev/null bs=1M status=none)
  c=$(rate curl -s -o /dev/null "$url")
  echo "run $run: mount $m MiB/s, curl $c MiB/s"
  mounted+=("$m") direct+=("$c")
done
echo "median: mount $(median "${mounted[@]}") MiB/s, curl $(median "${direct[@]}") MiB/s"
INNER
"$testnet" exec "$net" client bash "$work/inner.sh" "$program" "$work" "$item" "$url" "$size" "$runs"
