#!/usr/bin/env bash
# The demo: installs what it needs on a Debian machine, builds the plug-ins
# (in build/demo/; ZARN_BUILD names another folder than build/) and renders
# each effect applied to a generated test sound through the real Pd,
# headless, into demo-output/ or the folder given as argument: a WAV and a
# PNG (input and output over time, control changes marked) per effect, and
# the test sound itself. That folder is the demo's result, for the user to
# listen to and look at. It also builds the web page (build/demo/web/: the
# six effects in the browser) and prints the line that serves it.
#
#   tools/demo.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-demo-output}"
bash tools/deps.sh demo web
build="${ZARN_BUILD:-build}/demo"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_WEB=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target plugins zarn_description web
export PYTHONPYCACHEPREFIX="$build/pycache"  # nothing written beside the sources
python3 tools/demo/render.py "$build/zarn-effects.json" "$build/zarn" "$out"
echo "Listen to $out/*.wav, look at $out/*.png"
echo "Play them in your browser: python3 -m http.server -d $(realpath "$build/web") 8000  # then open http://localhost:8000/"
