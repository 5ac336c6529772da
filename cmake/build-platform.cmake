# Configures and builds one platform of cmake/platforms.txt in a folder:
#
#   cmake -DNAME=linux-arm64-32 -DBUILD=build/platforms/linux-arm64-32 -P cmake/build-platform.cmake
#
# The reference build runs it for every other row (its targets
# "platform-<name>" and "platforms", and the tests' fixtures build.<name>),
# each into its folder under ZARN_PLATFORMS_DIR; tools/build-all.sh
# installs the compilers first.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
if(NOT DEFINED NAME OR NOT DEFINED BUILD)
  message(FATAL_ERROR "usage: cmake -DNAME=<platform> -DBUILD=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT NAME IN_LIST ZARN_PLATFORMS)
  message(FATAL_ERROR "no platform ${NAME} in cmake/platforms.txt")
endif()
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(args -DCMAKE_BUILD_TYPE=Release -DZARN_FLOAT_SIZE=${ZARN_PLATFORM_${NAME}_FLOAT})
if(NOT ZARN_PLATFORM_${NAME}_TOOLCHAIN STREQUAL "-")
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${source}/cmake/${ZARN_PLATFORM_${NAME}_TOOLCHAIN})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${source} -B ${BUILD} ${args} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NAME} did not configure; its compilers come with: bash tools/deps.sh")
endif()
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} -j${jobs} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NAME} did not build in ${BUILD}")
endif()
