#!/usr/bin/env bash
# Fails unless the module's defined dynamic symbols are exactly the eight exports.
set -euo pipefail
module=$1
expected="TAVO_PLUGIN_GetInterfaceVersion
TAVO_PLUGIN_GetPluginName
TAVO_PLUGIN_GetPluginType
TAVO_PLUGIN_GetVersion
TAVO_PLUGIN_SetInterfaceVersion
TAVO_PLUGIN_SetVendorInformations
TavoFileSystemDriver_Create
startMediaClientUPNPDevice"
# Sanitizer builds add their runtime's interceptors and hooks to every module; those
# are the sanitizer's, not ours.
actual=$(nm -D --defined-only "$module" | awk '{print $NF}' \
  | grep -v -E '^(__asan|__ubsan|__tsan|__sanitizer|__lsan|_init$|_fini$)' | sort)
if [ "$actual" != "$expected" ]; then
  echo "unexpected dynamic symbols in $module:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports: the eight names and nothing else"
