# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit and the like)
# with Debian's g++-aarch64-linux-gnu: "tools/build-all.sh linux-arm64-32".
# AArch64 floating point is IEEE arithmetic throughout; with
# -ffp-contract=off (CMakeLists.txt) nothing fuses a multiply and an add.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZARN_CROSS_TARGET aarch64-linux-gnu)

find_program(CMAKE_CXX_COMPILER NAMES ${ZARN_CROSS_TARGET}-g++ REQUIRED)
# GoogleTest, built for the tests, is a C and C++ project.
find_program(CMAKE_C_COMPILER NAMES ${ZARN_CROSS_TARGET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZARN_CROSS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
