# A user's own build of the plug-ins: the options left as they are, a
# compiler that warns where ours does not (-Wpadded stands in for the
# warnings of a newer one), and a multi-config generator. It must build,
# and put the Pd plug-ins in zarn/ and the LV2 bundle's library in
# lv2/zarn.lv2/ as any other build does, not in a <Config>/ folder below
# them.
#
#   cmake -DSOURCE=<source> -DBUILD=<folder> -P tests/build/user_build.cmake
if(NOT DEFINED SOURCE OR NOT DEFINED BUILD)
  message(FATAL_ERROR "usage: cmake -DSOURCE=<source> -DBUILD=<folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G "Ninja Multi-Config"
                        -DZARN_TESTS=OFF -DZARN_LV2=ON -DCMAKE_CXX_FLAGS=-Wpadded
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the user's build did not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --config Release --target gl_switch_plugin lv2
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "a warning stopped the user's build")
endif()
file(GLOB plugin ${BUILD}/zarn/gl_switch~.*)
file(GLOB_RECURSE anywhere ${BUILD}/zarn/*)
if(NOT plugin)
  message(FATAL_ERROR "no gl_switch~ in ${BUILD}/zarn/, but: ${anywhere}")
endif()
file(GLOB library ${BUILD}/lv2/zarn.lv2/zarn.*)
file(GLOB_RECURSE anywhere ${BUILD}/lv2/*)
if(NOT library)
  message(FATAL_ERROR "no library zarn.* in ${BUILD}/lv2/zarn.lv2/, but: ${anywhere}")
endif()
