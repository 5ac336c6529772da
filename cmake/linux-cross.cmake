# The part of a cross build for Linux that every target shares; the
# toolchain file of a target sets CMAKE_SYSTEM_PROCESSOR and
# ZARN_CROSS_TARGET, Debian's name of the target (the cross compilers'
# prefix, and under /usr the folder of the target's libraries), first.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${ZARN_CROSS_TARGET}-g++ REQUIRED)
# GoogleTest, built for the tests, is a C and C++ project.
find_program(CMAKE_C_COMPILER NAMES ${ZARN_CROSS_TARGET}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${ZARN_CROSS_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
