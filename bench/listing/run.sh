#!/usr/bin/env bash
# bench/listing/run.sh BUILD [MODULE]: the cost of a folder's listing.
#
# 1. CPU and heap per item through the module's layers over generated Browse answers (no
#    network), at 10,000 and 100,000 items: the growth from one to the other shows whether the
#    cost per item stays flat.
# 2. On a private test network, minidlna serving one folder of 10,000 tracks; from the client
#    namespace, taking turns run by run:
#    - the listing through the module (listing_peer: a host that loads the module) against raw
#      paged SOAP Browse with one curl (the same pages the module asks for, over one
#      connection);
#    - `lumenhall ls` of the folder, whose listing part is its time minus that of `lumenhall ls`
#      of the folder above it (the same discovery wait and path), against the same curl.
#    Every figure is printed as ours / peer of the medians, with the number of runs.
#    Last, the peak resident memory of `lumenhall ls` per item at 10,000 items and, in a second
#    folder of LISTING_LARGE tracks (default 100,000; 0 leaves it out), at that many; with
#    LISTING_BASE_MODULE, that module's too.
# MODULE: another build's module to measure with the same programs (default BUILD's own).
# LISTING_BASE_MODULE: a second module (an earlier build's) whose listing takes turns with
# MODULE's in the same network, run by run, each against the same curl: ours/peer of both.
# The second needs root; without it, only the first runs.
set -euo pipefail
build=${1:?usage: run.sh BUILD [MODULE]}
build=$(cd "$build" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
module=${2:-$build/plugin/liblumenhall.so}
program="$build/host/lumenhall"
testnet="$top/tools/testnet"
ninja -C "$build" listing_bench listing_peer lumenhall_host >/dev/null

runs=${LISTING_RUNS:-7}
items=10000
large=${LISTING_LARGE:-100000}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

echo "-- module layers, generated answers in pages of 5000 ($runs runs each, medians)"
layers_10k=$("$build/bench/listing/listing_bench" 10000 "$runs")
layers_100k=$("$build/bench/listing/listing_bench" 100000 "$runs")
echo "$layers_10k"
echo "$layers_100k"
awk -v a="$layers_10k" -v b="$layers_100k" 'BEGIN {
  split(a, x, /[ =]/); split(b, y, /[ =]/)
  for (i = 2; i in x; i += 2) { s[x[i]] = x[i + 1]; l[y[i]] = y[i + 1] }
  printf "growth 100k/10k per item: cpu %.2f, past the parse %.2f, held bytes %.2f\n",
         l["cpu_us_per_item"] / s["cpu_us_per_item"],
         l["past_parse_us_per_item"] / s["past_parse_us_per_item"],
         l["held_bytes_per_item"] / s["held_bytes_per_item"] }'

if [ "$(id -u)" != 0 ]; then
  echo "-- test network: skipped (needs root)"
  exit 0
fi

net="lh-bench-list-$$"
work=$(mktemp -d /tmp/lumenhall-listing-bench-XXXXXX)
net_up=0
cleanup() {
  [ "$net_up" = 1 ] && "$testnet" down "$net" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM

# 10,000 MP3 files of three silent frames each, so that minidlna indexes them as tracks.
mkdir -p "$work/media/many" "$work/media/few"
[ "$large" -gt 0 ] && mkdir -p "$work/media/large"
python3 - "$work/media" "$items" "$large" <<'PY'
import sys
frames = (b"\xff\xfb\x90\x64" + bytes(413)) * 3
for i in range(int(sys.argv[2])):
    with open(f"{sys.argv[1]}/many/track{i:05d}.mp3", "wb") as out:
        out.write(frames)
for i in range(int(sys.argv[3])):
    with open(f"{sys.argv[1]}/large/track{i:06d}.mp3", "wb") as out:
        out.write(frames)
with open(f"{sys.argv[1]}/few/one.mp3", "wb") as out:
    out.write(frames)
PY

"$testnet" up "$net" >/dev/null
net_up=1
server=$("$testnet" addr "$net" server)
"$testnet" serve "$net" minidlna "$work/media" --friendly-name "Lumenhall bench" \
  --notify-interval 1 >/dev/null
control="http://$server:8200/ctl/ContentDir"
in_client() { "$testnet" exec "$net" client "$@"; }

# The SOAP body of a Browse of the direct children, all from STARTING-INDEX on.
browse_body() {  # OBJECT-ID STARTING-INDEX
  printf '%s' '<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body><u:Browse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1">'
  printf '<ObjectID>%s</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>*</Filter><StartingIndex>%s</StartingIndex><RequestedCount>0</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>' "$1" "$2"
}
# One Browse of the direct children with curl; prints the answer.
browse() {  # OBJECT-ID STARTING-INDEX
  browse_body "$1" "$2" | in_client curl -s --max-time 30 \
    -H 'Content-Type: text/xml; charset="utf-8"' \
    -H 'SOAPACTION: "urn:schemas-upnp-org:service:ContentDirectory:1#Browse"' \
    --data-binary @- "$control"
}
# The object id of the child container titled $2 of the container $1 (from the escaped Result).
child_id() {
  browse "$1" 0 | sed 's/&lt;container /\n/g' | grep "dc:title&gt;$2&lt;" | head -n 1 |
    sed -n 's/^id="\([^"]*\)".*/\1/p'
}

# minidlna indexes in the background: wait (bounded) until the folder holds every track.
many=""
total=0
for _ in $(seq 120); do
  folders=$(child_id 0 "Browse Folders" 2>/dev/null || true)
  [ -n "$folders" ] && many=$(child_id "$folders" many 2>/dev/null || true)
  if [ -n "$many" ]; then
    total=$(browse "$many" 0 | sed -n 's/.*<TotalMatches>\([0-9]*\)<.*/\1/p')
    [ "${total:-0}" -ge "$items" ] && break
  fi
  sleep 1
done
[ "${total:-0}" -ge "$items" ] || { echo "listing bench: minidlna did not index $items items" >&2; exit 1; }
page=$(browse "$many" 0 | sed -n 's/.*<NumberReturned>\([0-9]*\)<.*/\1/p')

# The peer: one curl process asking every page the module asks for, on one connection.
peer=(curl -s --max-time 60 -o /dev/null)
for ((start = 0; start < total; start += page)); do
  body="$work/page-$start.xml"
  browse_body "$many" "$start" >"$body"
  [ "$start" = 0 ] || peer+=(--next -s --max-time 60 -o /dev/null)
  peer+=(-H 'Content-Type: text/xml; charset="utf-8"'
    -H 'SOAPACTION: "urn:schemas-upnp-org:service:ContentDirectory:1#Browse"'
    --data-binary "@$body" "$control")
done
echo "-- minidlna, $total items in pages of $page; module: $module"

in_client "$build/bench/listing/listing_peer" "$module" "Lumenhall bench" "/Browse Folders/many" \
  "$runs" -- "${peer[@]}"

if [ -n "${LISTING_BASE_MODULE:-}" ]; then
  # Rounds of three runs of each module in turn; the ratio of each run to its own curl run.
  ratios=() base_ratios=()
  peer_ratios() {  # MODULE: the ours/peer ratio of each of three runs
    in_client "$build/bench/listing/listing_peer" "$1" "Lumenhall bench" "/Browse Folders/many" \
      3 -- "${peer[@]}" | sed -n 's/^run [0-9]*: module \([0-9.]*\) ms.*peer \([0-9.]*\) ms$/\1 \2/p' |
      awk '{printf "%.3f\n", $1 / $2}'
  }
  for _ in $(seq "$runs"); do
    ratios+=($(peer_ratios "$module"))
    base_ratios+=($(peer_ratios "$LISTING_BASE_MODULE"))
  done
  echo "module against its curl run, median of ${#ratios[@]} runs: ours/peer $(median "${ratios[@]}");" \
    "base module $LISTING_BASE_MODULE, ${#base_ratios[@]} runs: $(median "${base_ratios[@]}")"
fi

# lumenhall ls: the folder, and the folder above it for the fixed part (discovery, the path).
ms() {  # COMMAND...: milliseconds of wall time, output dropped; fails with the command
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
ls_args=("$program" --module "$module" --wait 1)
listed=$(in_client "${ls_args[@]}" ls "/Lumenhall bench/Browse Folders/many" | wc -l)
[ "$listed" = "$total" ] || { echo "listing bench: lumenhall ls listed $listed of $total" >&2; exit 1; }
# Peak resident memory of the program for the folder against the folder above: per item.
peak_kib() { in_client /usr/bin/time -f %M "${ls_args[@]}" ls "$1" 2>&1 >/dev/null | tail -n 1; }
whole_kib=$(peak_kib "/Lumenhall bench/Browse Folders/many")
fixed_kib=$(peak_kib "/Lumenhall bench/Browse Folders")
echo "lumenhall ls peak resident memory: $whole_kib KiB, the folder above $fixed_kib KiB:" \
  "$(((whole_kib - fixed_kib) * 1024 / total)) bytes per item"
parts=() curls=()
for run in $(seq "$runs"); do
  whole=$(ms in_client "${ls_args[@]}" ls "/Lumenhall bench/Browse Folders/many")
  fixed=$(ms in_client "${ls_args[@]}" ls "/Lumenhall bench/Browse Folders")
  c=$(ms in_client "${peer[@]}")
  echo "run $run: lumenhall ls $whole ms, of which the folder above $fixed ms; curl $c ms"
  parts+=($((whole - fixed))) curls+=("$c")
done
p=$(median "${parts[@]}") c=$(median "${curls[@]}")
awk -v p="$p" -v c="$c" -v n="$runs" 'BEGIN {
  printf "median of %d interleaved runs: lumenhall ls listing part %d ms, raw SOAP with curl %d ms (curl started the same way), ours/peer %.2f\n", n, p, c, p / c }'

# Peak resident memory per item in the large folder, once minidlna has indexed it (bounded).
if [ "$large" -gt 0 ]; then
  large_total=0
  for _ in $(seq 300); do
    large_id=$(child_id "$folders" large 2>/dev/null || true)
    if [ -n "$large_id" ]; then
      large_total=$(browse "$large_id" 0 | sed -n 's/.*<TotalMatches>\([0-9]*\)<.*/\1/p')
      [ "${large_total:-0}" -ge "$large" ] && break
    fi
    sleep 1
  done
  if [ "${large_total:-0}" -ge "$large" ]; then
    for measured in "$module" ${LISTING_BASE_MODULE:+"$LISTING_BASE_MODULE"}; do
      ls_args=("$program" --module "$measured" --wait 1)
      whole_kib=$(peak_kib "/Lumenhall bench/Browse Folders/large")
      fixed_kib=$(peak_kib "/Lumenhall bench/Browse Folders")
      small_kib=$(peak_kib "/Lumenhall bench/Browse Folders/many")
      echo "lumenhall ls peak resident memory per item, $measured: $(((small_kib - fixed_kib) * 1024 / total)) bytes at $total items," \
        "$(((whole_kib - fixed_kib) * 1024 / large_total)) bytes at $large_total items ($whole_kib KiB)"
    done
  else
    echo "listing bench: minidlna did not index $large items in time; the large folder is left out" >&2
  fi
fi
