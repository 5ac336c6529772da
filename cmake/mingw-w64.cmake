# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
# "tools/build-all.sh windows-amd64-32" (or windows-amd64-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZARN_MINGW_TARGET x86_64-w64-mingw32)

# The win32 thread model first: nothing here uses threads, and unlike the
# posix model it never makes a DLL depend on libwinpthread-1.dll.
find_program(CMAKE_CXX_COMPILER NAMES ${ZARN_MINGW_TARGET}-g++-win32 ${ZARN_MINGW_TARGET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${ZARN_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZARN_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 scalar arithmetic, as on Linux (the x86-64 default, pinned here so
# that no x87 code can creep in and round differently).
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
