#!/usr/bin/env bash
# The soak: every built plug-in, compiled with the address and undefined-
# behaviour sanitizers, in the real Pd (libasan preloaded): many instances
# hit every block by random messages and signals, good and bad, and
# create/delete cycles by dynamic patching (see make_patch.py). Passes when
# Pd runs it to the end and quits cleanly: no sanitizer report, no leak of
# ours (Pd's own are suppressed by pd_leaks.supp), every plug-in loaded,
# every cycle done and no moderate voice ever gave a sample that is not
# finite.
#
#   tests/soak/soak.sh [seconds of audio] [create/delete cycles] [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
cycles="${2:-300}"
build="${3:-$root/build/soak}"
rate=44100

mkdir -p "$build"
cmake -S "$root" -B "$build/plugins" -DCMAKE_BUILD_TYPE=Release -DZARN_SANITIZE=ON -DZARN_TESTS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build/plugins" -j"$(nproc)" --target plugins zarn_description >"$build/build.log" 2>&1 \
  || { cat "$build/build.log"; exit 1; }
plugins="$build/plugins/zarn"
libasan="$(ldd "$(ls "$plugins"/* | head -n1)" | awk '/libasan/ {print $3}')"

# Every plug-in of the description; make_patch.py lists their Pd classes.
work="$build/patch"
rm -rf "$work"
mkdir -p "$work"
python3 "$here/make_patch.py" "$build/plugins/zarn-effects.json" "$work" --seconds "$seconds" \
  --cycles "$cycles" --rate "$rate" >"$build/classes.txt"
mapfile -t classes <"$build/classes.txt"

# The wild voices' bad arguments print an error each; those lines are
# only counted.
cd "$work"
set +e
LD_PRELOAD="$libasan" \
ASAN_OPTIONS="detect_leaks=1:log_path=$work/asan" \
LSAN_OPTIONS="suppressions=$here/pd_leaks.supp:print_suppressions=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$work/ubsan" \
  timeout $((120 + 2 * ${seconds%.*})) pd -nogui -batch -noprefs -noaudio -nomidi -nrt -stderr \
    -r "$rate" -path "$plugins" -open soak.pd -open soak_close.pd 2>&1 \
  | awk '/: bad control argument: / {n++; next} {print} END {print "soak: bad arguments " n+0}' \
  >"$work/pd.log"
status=${PIPESTATUS[0]}
set -e

failures=()
[ "$status" -eq 0 ] || failures+=("Pd exited with $status")
for report in "$work"/asan.* "$work"/ubsan.*; do
  [ -e "$report" ] && failures+=("sanitizer report $report:"$'\n'"$(head -40 "$report")")
done
for class in "${classes[@]}"; do
  grep -q "^\[zarn\] $class: " "$work/pd.log" || failures+=("$class did not load")
done
blocks=$((seconds * rate / 64))
grep -qx "soak: blocks $blocks" "$work/pd.log" || failures+=("did not run $blocks blocks")
grep -qx "soak: cycles $cycles" "$work/pd.log" || failures+=("did not run $cycles create/delete cycles")
grep -qx "soak: nonfinite 0" "$work/pd.log" \
  || failures+=("output not finite in voices: $(sed -n 's/^soak-nonfinite-voice: //p' "$work/pd.log" | tr '\n' ' ')(voice numbers as in $work/soak.pd)")
if grep -q "couldn't create" "$work/pd.log"; then
  failures+=("$(grep "couldn't create" "$work/pd.log" | sort -u | head)")
fi

if [ ${#failures[@]} -gt 0 ]; then
  printf 'soak FAILED: %s\n' "${failures[@]}"
  echo "soak: 0 passed, 1 failed"
  exit 1
fi
echo "soak: ${#classes[@]} plug-ins, $seconds s of audio ($blocks blocks), $cycles create/delete cycles," \
  "$(sed -n 's/^soak: bad arguments //p' "$work/pd.log") bad-argument errors, clean"
echo "soak: 1 passed, 0 failed"
