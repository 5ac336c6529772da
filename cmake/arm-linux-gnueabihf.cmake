# Cross build for 32-bit ARM Linux with hardware floating point (Raspberry
# Pi OS 32-bit and the like) with Debian's g++-arm-linux-gnueabihf:
# "tools/build-all.sh linux-armv7-32".
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(ZARN_CROSS_TARGET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# Debian armhf's baseline, pinned: ARMv7-A with VFPv3-D16 for all float
# arithmetic, which is IEEE (unlike ARMv7's NEON unit, which always
# flushes subnormals and is kept out of float code here).
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard")
