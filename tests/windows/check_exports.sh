#!/usr/bin/env bash
# Fails unless the DLL's export table holds exactly the eight exports, undecorated, and the two
# setters share one address.
#   check_exports.sh OBJDUMP MODULE.dll
set -euo pipefail
objdump=$1
module=$2
# The eight names, from the Linux module's version script (its "global:" list).
expected=$(sed -n '/global:/,/local:/s/^ *\([A-Za-z_]*\);$/\1/p' \
  "$(dirname "$0")/../../plugin/exports.map" | sort)
table=$("$objdump" -p "$module")
# The name table: "[   n] Name" lines after "[Ordinal/Name Pointer] Table".
names=$(echo "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
  | sed -n 's/^\s*\[ *[0-9]*\] \(.*\)$/\1/p' | sort)
if [ "$names" != "$expected" ]; then
  echo "unexpected exports in $module:"
  diff <(echo "$expected") <(echo "$names") || true
  exit 1
fi
# The address table: "[   n] +base[   m] RVA Export RVA"; the setters are entries 4 and 5 of the
# sorted name table, and the ordinals follow it.
rvas=$(echo "$table" | sed -n 's/^\s*\[ *\([0-9]*\)\] +base\[ *[0-9]*\] *\([0-9a-f]*\) Export RVA/\1 \2/p')
setter=$(echo "$rvas" | awk '$1 == 4 {print $2}')
vendor=$(echo "$rvas" | awk '$1 == 5 {print $2}')
if [ -z "$setter" ] || [ "$setter" != "$vendor" ]; then
  echo "the two setters are not one function: $setter and $vendor"
  exit 1
fi
echo "exports: the eight names and nothing else; the two setters at $setter"
