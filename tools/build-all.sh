#!/usr/bin/env bash
# Builds the plug-ins for both platforms: Linux into build/zarn/*.l_amd64,
# Windows (cross-built with MinGW-w64) into build-windows/zarn/*.m_amd64.
# Installs what the builds need first, as the test command does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
bash tools/build-windows.sh build-windows
