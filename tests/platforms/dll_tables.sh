#!/usr/bin/env bash
# Checks the import and export tables of the Windows plug-ins: each DLL
# imports from pd.dll and Windows' own DLLs only (no MinGW runtime DLL) and
# exports its setup entry and nothing else. Also checks that Pd's import
# library has no code stub for a data symbol, which a reference compiled
# without dllimport would silently take for the data's address.
#
#   dll_tables.sh WINDOWS_BUILD_DIR PLUGIN_SUFFIX EFFECT...
#
# The build's own pd.def lists what its import library holds.
set -euo pipefail
build=$1 suffix=$2 def=$1/pd.def
shift 2
objdump=x86_64-w64-mingw32-objdump nm=x86_64-w64-mingw32-nm
for tool in $objdump $nm; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run tools/deps.sh" >&2; exit 1; }
done
bad=0

symbols=$("$nm" "$build/libpd_import.a")
for data in $(awk '$2 == "DATA" { print $1 }' "$def"); do
  if grep -Eq "^[0-9a-f]+ T $data\$" <<<"$symbols"; then
    echo "libpd_import.a: a code stub for the data symbol $data"; bad=1
  fi
done
# Windows' own: the kernel, the C runtime that ships with it, the API sets.
system='^(kernel32|msvcrt|ucrtbase|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
for effect in "$@"; do
  dll="$build/zarn/$effect~$suffix"
  if [ ! -f "$dll" ]; then echo "$dll: missing"; bad=1; continue; fi
  tables=$("$objdump" -p "$dll")
  imports=$(sed -n 's/^\tDLL Name: //p' <<<"$tables")
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$tables")
  grep -qx 'pd.dll' <<<"$imports" || { echo "$dll: does not import pd.dll"; bad=1; }
  for name in $imports; do
    if [ "$name" != pd.dll ] && ! tr 'A-Z' 'a-z' <<<"$name" | grep -Eq "$system"; then
      echo "$dll: imports $name"; bad=1
    fi
  done
  if [ "$exports" != "${effect}_tilde_setup" ]; then
    echo "$dll: exports [$(echo $exports)], not just ${effect}_tilde_setup"; bad=1
  fi
  echo "$dll: imports $(echo $imports); exports $(echo $exports)"
done
exit $bad
