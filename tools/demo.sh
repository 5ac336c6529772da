#!/usr/bin/env bash
# The demo: installs what it needs on a Debian machine, builds the plug-ins
# and renders each effect applied to a generated test sound through the real
# Pd, headless, into demo-output/: a WAV and a PNG (input and output over
# time, control changes marked) per effect, and the test sound itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh demo
build=build-demo
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target plugins zarn_description
python3 tools/demo/render.py "$build/zarn-effects.json" "$build/zarn" demo-output
echo "Listen to demo-output/*.wav, look at demo-output/*.png"
