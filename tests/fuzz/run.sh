#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each one for a bounded time. Any crash, sanitizer
# report, leak, time-out or broken output property fails the run.
#
#   tests/fuzz/run.sh [seconds per fuzzer] [build folder] [fuzzer name ...]
#
# The build folder keeps each fuzzer's grown corpus (corpus/<fuzzer>) for
# the next run; the committed seeds in tests/fuzz/corpus/<kind> are only
# read. A finding is saved as findings/<fuzzer>-crash-..., and running the
# fuzzer binary on that file alone replays it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-30}"
build="${2:-$here/../../build/fuzz}"
shift $(($# < 2 ? $# : 2))

mkdir -p "$build/findings" "$build/logs"
cmake -S "$here/harnesses" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >"$build/logs/configure.log" 2>&1 \
  || { cat "$build/logs/configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/logs/build.log" 2>&1 || { cat "$build/logs/build.log"; exit 1; }

fuzzers=("$@")
if [ ${#fuzzers[@]} -eq 0 ]; then
  for f in "$build"/messages_gl_* "$build"/signals_gl_* "$build"/differential_gl_* "$build"/lv2_binding; do
    fuzzers+=("$(basename "$f")")
  done
fi

passed=0
failed=0
for name in "${fuzzers[@]}"; do
  kind="${name%%_gl_*}"
  mkdir -p "$build/corpus/$name"
  log="$build/logs/$name.log"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "$build/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=4096 \
       -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
       "$build/corpus/$name" "$here/corpus/$kind" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} inputs in ${seconds} s, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FINDING (log: $log)"
    grep -E "ERROR|runtime error|SUMMARY|output sample|^sample .* reference|#[0-9]+ 0x" "$log" | head -40 || tail -40 "$log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
