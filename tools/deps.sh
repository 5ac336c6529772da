#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
set -euo pipefail
packages=(
  g++ cmake make libgtest-dev libbenchmark-dev   # build and unit tests
  puredata-core puredata-dev                      # the host, and m_pd.h
  clang libclang-rt-14-dev python3                # fuzzers (libFuzzer), the soak, end-to-end tests
  g++-mingw-w64-x86-64 wine wine64                # Windows build, and running it in the tests
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf   # ARM builds (arm64, armv7 hard-float)
  googletest qemu-user                            # their unit tests: GoogleTest's sources, run under qemu
  python3-matplotlib python3-numpy                # the demo's pictures
  pd-cyclone                                      # peers in the benchmark in Pd
)
# Given package names, installs just those (the demo needs only a few).
if [ $# -gt 0 ]; then packages=("$@"); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
