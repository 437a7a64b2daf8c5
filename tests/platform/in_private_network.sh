#!/bin/sh
# in_private_network.sh PROGRAM [ARGUMENTS...]: runs PROGRAM in a network namespace of its own
# (a user namespace too where the caller is not root), with loopback up and one veth link of
# public documentation addresses, 198.51.100.1/24, whose other end is in the same namespace:
# nothing PROGRAM sends can leave it. Exit status 77 (skipped) where no such namespace can be
# made.
if ! unshare -rn true 2>/dev/null; then
  echo "no network namespace can be made here: skipped" >&2
  exit 77
fi
exec unshare -rn sh -c '
  ip link set lo up &&
  ip link add contract0 type veth peer name contract1 &&
  ip addr add 198.51.100.1/24 dev contract0 &&
  ip link set contract0 up && ip link set contract1 up || exit 77
  exec "$@"' sh "$@"
