#!/usr/bin/env bash
# ./run install's step on its own: the build installed under a prefix of the test's own, as
# ./run install does it (cmake --install --strip), gives the program and its module where the
# program looks for it, without their debug information, the module with its eight exports.
#   install_test.sh CMAKE BUILD-DIR
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d /tmp/lh-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" --strip >/dev/null
status=0
for file in "$prefix/bin/lumenhall" "$prefix/lib/lumenhall/liblumenhall.so"; do
  if [ ! -f "$file" ]; then echo "missing: $file"; status=1; continue; fi
  if readelf -S "$file" | grep -qE '\.debug_|\.symtab'; then
    echo "not stripped: $file"
    status=1
  fi
done
exports=$(nm -D --defined-only "$prefix/lib/lumenhall/liblumenhall.so" | wc -l)
if [ "$exports" != 8 ]; then echo "the module exports $exports symbols, not 8"; status=1; fi
exit $status
