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
# With a fourth argument, a Pd with multichannel signals (0.54 on, e.g.
# build/hosts/trixie-32/pd from tools/pd_hosts.py), the same soak runs a
# second time there, for a quarter of the audio and cycles, with the
# dynamic plug-ins fed by a [snake~ in N] bus whose channel count changes
# from cycle to cycle (1, 3, 8, 64), under the address and undefined-
# behaviour sanitizers (without the leak check: see soak_in).
#
#   tests/soak/soak.sh [seconds of audio] [create/delete cycles] [build folder] [multichannel pd]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
cycles="${2:-300}"
build="${3:-$root/build/soak}"
rate=44100

mkdir -p "$build"
cmake -S "$root" -B "$build/plugins" -DCMAKE_BUILD_TYPE=Release -DZARN_SANITIZE=ON -DZARN_TESTS=OFF -DZARN_WERROR=ON \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build/plugins" -j"$(nproc)" --target plugins zarn_description >"$build/build.log" 2>&1 \
  || { cat "$build/build.log"; exit 1; }
plugins="$build/plugins/zarn"
libasan="$(ldd "$(ls "$plugins"/* | head -n1)" | awk '/libasan/ {print $3}')"

failures=()
mc_pd="${4:-}"

# One soak in one Pd: soak_in PD FOLDER SECONDS CYCLES [--multichannel].
# leaks=0 before it turns LeakSanitizer off: a Pd started through its own
# folder's loader (tools/pd_hosts.py) shows its C library's allocations at
# exit unsymbolized, as frames of the loader, which no suppression can tell
# from ours; the address and undefined-behaviour checks stay on.
# Every plug-in of the description; make_patch.py lists their Pd classes.
soak_in() {
  local pd="$1" work="$2" seconds="$3" cycles="$4"
  shift 4
  rm -rf "$work"
  mkdir -p "$work"
  python3 "$here/make_patch.py" "$build/plugins/zarn-effects.json" "$work" --seconds "$seconds" \
    --cycles "$cycles" --rate "$rate" "$@" >"$build/classes.txt"
  mapfile -t classes <"$build/classes.txt"

  # The wild voices' bad arguments print an error each; those lines are
  # only counted.
  local status
  set +e
  (cd "$work" &&
    LD_PRELOAD="$libasan" \
    ASAN_OPTIONS="detect_leaks=${leaks:-1}:log_path=$work/asan" \
    LSAN_OPTIONS="suppressions=$here/pd_leaks.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$work/ubsan" \
      timeout $((120 + 2 * ${seconds%.*})) "$pd" -nogui -batch -noprefs -noaudio -nomidi -nrt -stderr \
        -r "$rate" -path "$plugins" -open soak.pd -open soak_close.pd 2>&1 \
      | awk '/: bad control argument: / {n++; next} {print} END {print "soak: bad arguments " n+0}' \
      >"$work/pd.log"
    exit "${PIPESTATUS[0]}")
  status=$?
  set -e

  [ "$status" -eq 0 ] || failures+=("$pd exited with $status")
  for report in "$work"/asan.* "$work"/ubsan.*; do
    [ -e "$report" ] && failures+=("sanitizer report $report:"$'\n'"$(head -40 "$report")")
  done
  for class in "${classes[@]}"; do
    grep -q "^\[zarn\] $class: " "$work/pd.log" || failures+=("$class did not load in $pd")
  done
  blocks=$((seconds * rate / 64))
  grep -qx "soak: blocks $blocks" "$work/pd.log" || failures+=("did not run $blocks blocks in $pd")
  grep -qx "soak: cycles $cycles" "$work/pd.log" || failures+=("did not run $cycles create/delete cycles in $pd")
  grep -qx "soak: nonfinite 0" "$work/pd.log" \
    || failures+=("output not finite in voices: $(sed -n 's/^soak-nonfinite-voice: //p' "$work/pd.log" | tr '\n' ' ')(voice numbers as in $work/soak.pd)")
  if grep -q "couldn't create\|connection failed" "$work/pd.log"; then
    failures+=("$(grep "couldn't create\|connection failed" "$work/pd.log" | sort -u | head)")
  fi
  echo "soak in $pd: ${#classes[@]} plug-ins, $seconds s of audio ($blocks blocks), $cycles create/delete cycles," \
    "$(sed -n 's/^soak: bad arguments //p' "$work/pd.log") bad-argument errors"
}

soak_in pd "$build/patch" "$seconds" "$cycles"
if [ -n "$mc_pd" ]; then
  leaks=0 soak_in "$mc_pd" "$build/patch-multichannel" $((seconds / 4)) $((cycles / 4)) --multichannel
fi

if [ ${#failures[@]} -gt 0 ]; then
  printf 'soak FAILED: %s\n' "${failures[@]}"
  echo "soak: 0 passed, 1 failed"
  exit 1
fi
echo "soak: clean"
echo "soak: 1 passed, 0 failed"
