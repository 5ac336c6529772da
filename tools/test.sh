#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the unit and end-to-end
# tests, every other platform of cmake/platforms.txt built and tested (its
# ctest fixtures build them), then the unit tests and the LV2 binding's
# tests again under address and undefined-behaviour sanitizers. Everything
# goes into build/ (ZARN_BUILD names another folder): the sanitizer build
# into build/sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)
build="${ZARN_BUILD:-build}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZARN_WERROR=ON
cmake --build "$build" -j"$jobs"
(cd "$build" && ctest --output-on-failure -j"$jobs")

cmake -S . -B "$build/sanitize" -DCMAKE_BUILD_TYPE=Release -DZARN_SANITIZE=ON -DZARN_WERROR=ON
cmake --build "$build/sanitize" -j"$jobs" --target zarn_unit zarn_lv2_binding zarn_web_render
for program in "$build/sanitize/tests/zarn_unit" "$build/sanitize/tests/lv2/zarn_lv2_binding"; do
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$program" --gtest_brief=1
done

# The web binding built natively under the sanitizers, on the inputs and
# events of the browser test, must give the same output.
for dir in "$build"/tests/web/bitexact/*/*/; do
  effect=$(basename "$(dirname "$dir")")
  rate=$(basename "$dir")
  frames=$(( $(stat -c %s "$dir/in0.f32") / 4 ))
  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/sanitize/tests/web/zarn_web_render" "$effect" "$rate" "$frames" "$dir/events.txt" \
    "$dir/sanitized.f32" "$dir"/in*.f32
  cmp "$dir/sanitized.f32" "$dir/native.f32"
done
