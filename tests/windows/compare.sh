#!/usr/bin/env bash
# Runs the Linux and the Windows build of one plug-in through the runner's
# cases and fails unless both print exactly the same; names every case and
# whether it agrees.
#
#   compare.sh PREFIX LINUX_RUNNER LINUX_PLUGIN WINDOWS_RUNNER WINDOWS_PLUGIN OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1 linux_runner=$2 linux_plugin=$3 windows_runner=$4 windows_plugin=$5 out=$6
mkdir -p "$out"
"$linux_runner" "$linux_plugin" > "$out/linux.txt"
bash "$here/wine.sh" run "$prefix" "$windows_runner" "$windows_plugin" \
  > "$out/windows.txt" 2> "$out/windows.err" || { cat "$out/windows.err" >&2; exit 1; }

# Case by case: the text from one "case" line to the next.
awk '
  FNR == 1 { side++; name = "(setup)" }
  /^case / { name = substr($0, 6) }
  {
    if (!((side, name) in text)) { text[side, name] = ""; if (!(name in known)) { known[name] = 1; order[++n] = name } }
    text[side, name] = text[side, name] $0 "\n"
  }
  END {
    bad = 0
    for (i = 1; i <= n; i++) {
      c = order[i]
      if (!((1, c) in text) || !((2, c) in text)) { print "MISSING on one side: " c; bad = 1 }
      else if (text[1, c] != text[2, c]) { print "DIFFERENT: " c; bad = 1 }
      else print "same: " c
    }
    exit bad
  }' "$out/linux.txt" "$out/windows.txt" || {
  # The first line that differs; in a block of samples, the first sample.
  diff "$out/linux.txt" "$out/windows.txt" >"$out/diff.txt" || true
  awk '
    FNR == 1 { side++ }
    /^case / { name[side, FNR] = $0 }
    { line[side, FNR] = $0; last[side] = FNR }
    END {
      c = "(setup)"
      for (i = 1; i <= last[1] || i <= last[2]; i++) {
        if ((1, i) in name) c = name[1, i]
        if (line[1, i] == line[2, i]) continue
        print "first difference in " c ", line " i ":"
        n1 = split(line[1, i], a, " "); n2 = split(line[2, i], b, " ")
        for (k = 1; k <= n1 || k <= n2; k++)
          if (a[k] != b[k]) { print "  field " k ": Linux " a[k] ", Windows " b[k]; break }
        print "  Linux:   " substr(line[1, i], 1, 160)
        print "  Windows: " substr(line[2, i], 1, 160)
        exit
      }
    }' "$out/linux.txt" "$out/windows.txt"
  echo "full outputs and diff in $out"
  exit 1
}
echo "$(grep -c '^b' "$out/linux.txt") blocks of output, bit-identical"
