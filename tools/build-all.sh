#!/usr/bin/env bash
# Builds the plug-ins for every platform of cmake/platforms.txt, or for the
# named ones ("build-all.sh linux-arm64-32"): the first row in the build
# folder itself (build/zarn/*.l_amd64), every other one in its own folder
# under build/platforms/ (build/platforms/linux-arm64-32/zarn/*.l_arm64 and
# so on). ZARN_BUILD names another build folder. Installs what the builds
# need first, as the test command does.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZARN_BUILD:-build}"
bash tools/deps.sh
targets=(platforms)
[ $# -eq 0 ] || targets=("${@/#/platform-}")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_WERROR=ON
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
