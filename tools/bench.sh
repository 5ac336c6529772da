#!/usr/bin/env bash
# Builds the plug-ins and the benchmarks, then runs both benchmarks:
#  1. zarn_bench (Google Benchmark): each processor's compute on 64-sample
#     blocks and the Pd object's signal routine around it, against a plain
#     copy of the block;
#  2. bench/pd_bench.py: the plug-ins in real Pd (batch mode), against *~
#     and the cyclone objects or Pd patches that do the same job.
# Each puts its table, dated and with the machine, into its own section of
# bench/RESULTS.md (bench/results.py).
# Arguments go to pd_bench.py (e.g. --instances 200 --rounds 9 --only pass;
# a run of some rows only goes into the file with --section TITLE).
# Takes several minutes; the machine should be otherwise idle. Builds in
# build/benchmark/ (ZARN_BUILD names another folder than build/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh g++ cmake make libbenchmark-dev puredata-core puredata-dev pd-cyclone python3
build="${ZARN_BUILD:-build}/benchmark"
export PYTHONPYCACHEPREFIX="$build/pycache"  # nothing written beside the sources
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== processors and signal routine (Google Benchmark, CPU time) =="
"$build"/bench/zarn_bench --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json \
  | python3 bench/compute_table.py --results bench/RESULTS.md

echo
echo "== plug-ins in real Pd (CPU time per instance and block) =="
python3 bench/pd_bench.py --plugins "$build"/zarn --description "$build"/zarn-effects.json \
  --results bench/RESULTS.md "$@"
