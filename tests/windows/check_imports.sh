#!/usr/bin/env bash
# Fails unless every DLL the module (or the host program) imports from is one of Windows' own:
# the C++ runtime, libgcc and winpthread are linked in, so a host needs nothing beside the
# module.
#   check_imports.sh OBJDUMP MODULE.dll
set -euo pipefail
objdump=$1
module=$2
system="advapi32.dll bcrypt.dll crypt32.dll iphlpapi.dll kernel32.dll msvcrt.dll shell32.dll ws2_32.dll
user32.dll ntdll.dll"
imports=$("$objdump" -p "$module" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
status=0
for dll in $imports; do
  if ! echo " $system " | tr '\n' ' ' | grep -q " $dll "; then
    echo "imports from a DLL that is not Windows' own: $dll"
    status=1
  fi
done
echo "imports:" $imports
exit $status
