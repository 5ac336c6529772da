# Configures and builds one platform of cmake/platforms.txt in a folder:
#
#   cmake -DNAME=linux-arm64-32 -DBUILD=build/platforms/linux-arm64-32 \
#         -DDESCRIPTION=build/zarn-effects.json -P cmake/build-platform.cmake
#
# A platform with an LV2 bundle (the table's lv2 column) builds it, from
# the description of the effects that the reference build made, DESCRIPTION;
# one without builds none. -DWERROR=ON makes warnings errors, as the
# reference build passes on when it has ZARN_WERROR.
# The reference build runs it for every other row (its targets
# "platform-<name>" and "platforms", and the tests' fixtures build.<name>),
# each into its folder under ZARN_PLATFORMS_DIR; tools/build-all.sh
# installs the compilers first.
include(${CMAKE_CURRENT_LIST_DIR}/platforms.cmake)
if(NOT DEFINED NAME OR NOT DEFINED BUILD OR NOT DEFINED DESCRIPTION)
  message(FATAL_ERROR "usage: cmake -DNAME=<platform> -DBUILD=<folder> -DDESCRIPTION=<zarn-effects.json> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT NAME IN_LIST ZARN_PLATFORMS)
  message(FATAL_ERROR "no platform ${NAME} in cmake/platforms.txt")
endif()
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(args -DCMAKE_BUILD_TYPE=Release -DZARN_FLOAT_SIZE=${ZARN_PLATFORM_${NAME}_FLOAT})
if(WERROR)
  list(APPEND args -DZARN_WERROR=ON)
endif()
if(NOT ZARN_PLATFORM_${NAME}_TOOLCHAIN STREQUAL "-")
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${source}/cmake/${ZARN_PLATFORM_${NAME}_TOOLCHAIN})
endif()
if(ZARN_PLATFORM_${NAME}_LV2 STREQUAL "-")
  list(APPEND args -DZARN_LV2=OFF)
else()
  if(NOT EXISTS ${DESCRIPTION})
    message(FATAL_ERROR "${NAME}: no description of the effects for its LV2 bundle, ${DESCRIPTION}: build the reference build first")
  endif()
  list(APPEND args -DZARN_LV2=ON -DZARN_LV2_DESCRIPTION=${DESCRIPTION})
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
