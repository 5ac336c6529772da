#!/usr/bin/env bash
# Builds the plug-ins for every platform of cmake/platforms.txt, or for the
# named ones ("build-all.sh linux-arm64-32"), each into its build folder:
# build/zarn/*.l_amd64, build-arm64/zarn/*.l_arm64, build-windows/zarn/*.m_amd64,
# build-64/zarn/*.linux-amd64-64.so and so on. Installs what the builds
# need first, as the test command does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
if [ $# -gt 0 ]; then names=("$@"); else mapfile -t names < <(awk '!/^#/ && NF { print $1 }' cmake/platforms.txt); fi
for name in "${names[@]}"; do
  echo "== $name"
  bash tools/build-platform.sh "$name"
done
