#!/usr/bin/env bash
# Checks that a Windows build's import library for pd.dll has no code stub
# for a data symbol, which a reference compiled without dllimport would
# silently take for the data's address. (The plug-ins' own import and
# export tables are checked in the package, tests/help/check_dek.py.)
#
#   import_library.sh WINDOWS_BUILD_DIR
#
# The build's own pd.def lists what its import library holds.
set -euo pipefail
build=$1 def=$1/pd.def nm=x86_64-w64-mingw32-nm
command -v "$nm" >/dev/null || { echo "$nm is missing: run tools/deps.sh" >&2; exit 1; }
bad=0
symbols=$("$nm" "$build/libpd_import.a")
for data in $(awk '$2 == "DATA" { print $1 }' "$def"); do
  if grep -Eq "^[0-9a-f]+ T $data\$" <<<"$symbols"; then
    echo "libpd_import.a: a code stub for the data symbol $data"; bad=1
  fi
done
[ $bad -eq 1 ] || echo "libpd_import.a: no code stub for the data symbols of $def"
exit $bad
