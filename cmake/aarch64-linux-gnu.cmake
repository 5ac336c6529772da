# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit and the like)
# with Debian's g++-aarch64-linux-gnu: "tools/build-all.sh linux-arm64-32".
# AArch64 floating point is IEEE arithmetic throughout; with
# -ffp-contract=off (CMakeLists.txt) nothing fuses a multiply and an add.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZARN_CROSS_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
