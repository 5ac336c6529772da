#!/usr/bin/env bash
# Cross-builds the Windows plug-ins with MinGW-w64 into the given folder
# (default build-windows/): zarn/gl_repeat~.m_amd64 and so on, plus the
# stand-in pd.dll and the runner that the cross-platform tests use.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$src/build-windows}"
command -v x86_64-w64-mingw32-g++ >/dev/null || { echo "MinGW-w64 is missing: run bash tools/deps.sh" >&2; exit 1; }
cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF
cmake --build "$dir" -j"$(nproc)"
