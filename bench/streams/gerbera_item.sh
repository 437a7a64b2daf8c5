# Sourced by the benchmarks that read one item from gerbera on a private test network
# (cat_testnet.sh, many_testnet.sh). Needs top, program, module, net and work set, and a
# cleanup of the caller's that runs `testnet down "$net"`.
#   serve_gerbera_item SIZE NAME PORT   writes SIZE random bytes as the only item, serves it
#                                       with gerbera as NAME on PORT, waits (bounded) until the
#                                       item shows, warms the server's page cache; sets item
#                                       (its path in the volume) and url (its resource URL)
#   client CMD...                       runs CMD in the client namespace
#   ours ARGS...                        runs lumenhall ARGS there, with the build's module
testnet() { "$top/tools/testnet" "$@"; }
client() { testnet exec "$net" client "$@"; }
ours() { client "$program" --module "$module" --wait 2 "$@"; }

serve_gerbera_item() {
  local size=$1 name=$2 port=$3 folder
  mkdir -p "$work/media"
  # Not an audio file's name: gerbera would scan all of it for audio frames.
  head -c "$size" /dev/urandom >"$work/media/large.bin"
  testnet up "$net" >/dev/null
  testnet serve "$net" gerbera "$work/media" --friendly-name "$name" --port "$port" >/dev/null
  folder="/$name/PC Directory$work/media"
  for _ in $(seq 30); do
    [ "$(ours ls "$folder" 2>/dev/null | wc -l)" = 1 ] && break
    sleep 1
  done
  item="$folder/$(ours ls "$folder" | head -n 1)"
  url=$(ours url "$item")
  client curl -s --noproxy '*' -o /dev/null "$url"  # the server's page cache, warm for both
}
