#!/usr/bin/env bash
# Installs the Debian packages that zarn needs. Arguments name sets, or
# single packages:
#
#   build   a compiler, CMake, Pd's header and LV2's: enough to build the
#           plug-ins and the LV2 bundle
#   demo    the build set, Pd itself and the demo's plotting modules
#   bench   what the benchmarks add to the build set: Google Benchmark, the
#           peers in Pd (cyclone) and in LV2 hosts, and the LV2 tools
#   web     what the web page and binding add to the build set: emscripten
#   test    everything the test suite, the fuzzers and the benchmarks use
#           (the default)
set -euo pipefail
build=(g++ cmake make puredata-dev lv2-dev)
demo=("${build[@]}" puredata-core python3 python3-matplotlib python3-numpy)
web=("${build[@]}" emscripten)
bench=(libbenchmark-dev                           # the processors' benchmark
  pd-cyclone                                      # peers in the benchmark in Pd
  lilv-utils liblilv-dev                          # lv2bench, and our host on liblilv
  lv2-examples mda-lv2 calf-plugins swh-lv2       # the LV2 benchmark's floor and peers
  valgrind                                        # its instruction counts (callgrind)
)
test=("${demo[@]}" "${bench[@]}"
  libgtest-dev                                    # unit tests
  clang                                           # fuzzers (libFuzzer), the soak
  g++-mingw-w64-x86-64 wine wine64                # Windows build, and running it in the tests
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf   # ARM builds (arm64, armv7 hard-float)
  googletest qemu-user                            # their unit tests: GoogleTest's sources, run under qemu
  git                                             # the check that tests write nothing beside the sources
  ninja-build                                     # a user's build by a multi-config generator
  lilv-utils liblilv-dev sordi serdi              # LV2 hosts and validators for the bundle's tests
  ardour mda-lv2                                  # the DAW test: Ardour's headless session tool, a peer plug-in
  emscripten chromium nodejs                      # the web binding, and its tests in a headless browser (npm below)
)

packages=()
for name in "${@:-test}"; do
  case "$name" in
    build) packages+=("${build[@]}") ;;
    demo) packages+=("${demo[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    web) packages+=("${web[@]}") ;;
    test) packages+=("${test[@]}") ;;
    *) packages+=("$name") ;;
  esac
done

sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=""
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ -n "$updated" ] || { $sudo apt-get update -qq; updated=1; }
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
install_missing "${packages[@]}"

# With clang, libFuzzer and the sanitizer runtimes of that clang: Debian
# names them after clang's major version (clang depends on clang-NN), and
# releases before that split ship them with clang itself.
if [[ " ${packages[*]} " == *" clang "* ]]; then
  major=$(dpkg-query -W -f='${Depends}' clang | grep -o 'clang-[0-9]\+' | head -1 | cut -d- -f2)
  runtime="libclang-rt-${major}-dev"
  if [ -n "$major" ] && apt-cache show "$runtime" >/dev/null 2>&1; then
    install_missing "$runtime"
  fi
fi

# The browser tests' npm: Debian's package, unless the installed Node.js
# brings its own (NodeSource's nodejs does, and conflicts with Debian's npm).
if [[ " ${packages[*]} " == *" chromium "* ]] && ! command -v npm >/dev/null; then
  install_missing npm
fi
