#!/usr/bin/env bash
# tools/wine-testnet on a network of its own: a program's exit status and arguments come
# through as given, and a client namespace with an address outside the test link is refused
# before the program runs.
#   wine_testnet_test.sh BUILD-DIR
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
if [ "$(id -u)" != 0 ]; then
  echo "the test network needs root (network namespaces); skipped"
  exit 77
fi
name=w$$
marker=$(mktemp -u /tmp/lh-wine-testnet-XXXXXX)
cleanup() {
  "$top/tools/wine-testnet" "$name" --build "$build" --stop || true
  "$top/tools/testnet" down "$name" || true
  rm -f "$marker"
}
# Removed at the end only once made here: a name that exists already is someone else's.
"$top/tools/testnet" up "$name"
trap cleanup EXIT
run() { "$top/tools/wine-testnet" "$name" --build "$build" -- "$@" 2>/dev/null; }
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

status=0
run cmd /c exit 5 || status=$?
[ "$status" = 5 ] || fail "exit status 5 came back as $status"
# An argument with spaces, quotes and a dollar sign reaches the program as one argument.
argument="a b \"c\" \$HOME 'd'"
out=$(run cmd /c echo "$argument" | tr -d '\r') || true
[[ "$out" == *'$HOME'* ]] || fail "the argument was expanded or lost: $out"

# An address that is neither loopback nor the test link: refused, and the program never runs.
ip -n "lh-$name-c" addr add 10.99.0.5/32 dev lo
status=0
run cmd /c "echo ran > Z:${marker//\//\\}" || status=$?
[ "$status" = 3 ] || fail "a foreign address was not refused (status $status)"
[ ! -e "$marker" ] || fail "the program ran although the adapters were refused"
ip -n "lh-$name-c" addr del 10.99.0.5/32 dev lo
status=0
run cmd /c exit 0 || status=$?
[ "$status" = 0 ] || fail "the test link alone was refused (status $status)"

[ $failures = 0 ] && echo "wine-testnet: all checks passed"
exit $((failures > 0))
