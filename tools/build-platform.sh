#!/usr/bin/env bash
# Configures and builds one platform of cmake/platforms.txt into its build
# folder, e.g. "build-platform.sh linux-arm64-32" -> build-arm64/zarn/*.l_arm64.
# tools/build-all.sh installs what the builds need first.
set -euo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
row=$(awk -v name="${1:?usage: build-platform.sh NAME}" '!/^#/ && $1 == name' "$src/cmake/platforms.txt")
[ -n "$row" ] || { echo "no platform $1 in cmake/platforms.txt" >&2; exit 2; }
read -r _ float dir toolchain _ <<<"$row"
args=(-DCMAKE_BUILD_TYPE=Release -DZARN_FLOAT_SIZE="$float")
[ "$toolchain" = - ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/$toolchain")
cmake -S "$src" -B "$src/$dir" "${args[@]}" \
  || { echo "$1 did not configure; its compilers come with: bash tools/deps.sh" >&2; exit 1; }
cmake --build "$src/$dir" -j"$(nproc)"
