#!/usr/bin/env bash
# Builds the plug-ins, the LV2 bundle, the web binding and the benchmarks,
# then runs the four benchmarks:
#  1. zarn_bench (Google Benchmark): each processor's compute on 64-sample
#     blocks, the Pd object's signal routine and the LV2 plug-in's run
#     around it, against a plain copy of the block;
#  2. bench/lv2_bench.py: the LV2 plug-ins in lv2bench and in a host on
#     liblilv, against LV2's example amplifier and the LV2 plug-ins a DAW
#     user would pick instead, timed and in instructions per run (callgrind);
#  3. bench/pd_bench.py: the plug-ins in real Pd (batch mode), against *~
#     and the cyclone objects or Pd patches that do the same job;
#  4. bench/web_bench.py: the web binding's AudioWorklets in headless
#     Chromium, against a plain copy worklet and the native compute.
# Each puts its table, dated and with the machine, into its own section of
# bench/RESULTS.md (bench/results.py).
# Arguments go to pd_bench.py (e.g. --instances 200 --rounds 9 --only pass;
# a run of some rows only goes into the file with --section TITLE).
# Takes several minutes; the machine should be otherwise idle. Builds in
# build/benchmark/ (ZARN_BUILD names another folder than build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh build bench web puredata-core python3 chromium nodejs
build="${ZARN_BUILD:-build}/benchmark"
export PYTHONPYCACHEPREFIX="$build/pycache"  # nothing written beside the sources
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF -DZARN_LV2=ON -DZARN_WEB=ON -DZARN_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== processors and signal routine (Google Benchmark, CPU time) =="
"$build"/bench/zarn_bench --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true --benchmark_format=json \
  | python3 bench/compute_table.py --interleaved --results bench/RESULTS.md

echo
echo "== LV2 plug-ins (lv2bench, and a host on liblilv with controls set) =="
python3 bench/lv2_bench.py --bundles "$build"/lv2 --description "$build"/zarn-effects.json \
  --host "$build"/bench/zarn_lv2_bench --results bench/RESULTS.md
python3 bench/lv2_bench.py --bundles "$build"/lv2 --description "$build"/zarn-effects.json \
  --host "$build"/bench/zarn_lv2_bench --blocks 64 --callgrind "$build"/callgrind --results bench/RESULTS.md

echo
echo "== plug-ins in real Pd (CPU time per instance and block) =="
python3 bench/pd_bench.py --plugins "$build"/zarn --description "$build"/zarn-effects.json \
  --results bench/RESULTS.md "$@"

echo
echo "== web binding in Chromium (AudioWorklet against a copy worklet and native compute) =="
cmake -DNPM="$(command -v npm)" -DPACKAGE=tests/web/package.json -DDIR="$build"/npm -P tests/web/npm.cmake
python3 bench/web_bench.py --web "$build"/web --native "$build"/bench/zarn_web_native_bench \
  --node-modules "$build"/npm/node_modules --results bench/RESULTS.md
