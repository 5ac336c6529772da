# Everything the build, its tests and its tools write goes into the build
# folder: the other platforms' builds (ZARN_PLATFORMS_DIR, platforms/), the
# fetched Pd hosts (hosts/), the tests' work, the package (dist/), the
# fuzzers' and the soak's builds, Python's bytecode caches (pycache/), and
# each host binding's products in a folder named after it (zarn/ for Pd's
# plug-ins, lv2/ for the LV2 bundle).

# Python keeps its bytecode caches here rather than beside the sources: for
# the configure step's own runs, for every test (ctest includes
# python-env.cmake before it runs any, so their children inherit it) and,
# through ZARN_PYTHON_ENV, for the build's own commands.
set(ZARN_PYTHON_ENV PYTHONPYCACHEPREFIX=${CMAKE_BINARY_DIR}/pycache)
set(ENV{PYTHONPYCACHEPREFIX} ${CMAKE_BINARY_DIR}/pycache)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/python-env.cmake
  CONTENT "set(ENV{PYTHONPYCACHEPREFIX} \"@CMAKE_BINARY_DIR@/pycache\")\n" @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/python-env.cmake)

# In a git checkout, the reference build's tests end by comparing the
# source's "git status --ignored" with what it was when this configure
# step began (source.unchanged): any file the build or a test left beside
# the sources fails it. A source without git (a release archive) has
# nothing to compare with.
set(zarn_source_status ${CMAKE_BINARY_DIR}/source-status.txt)
set(zarn_check_source OFF)
if(ZARN_TESTS AND ZARN_REFERENCE_BUILD AND EXISTS ${CMAKE_SOURCE_DIR}/.git)
  find_program(ZARN_GIT git REQUIRED)
  set(zarn_check_source ON)
  execute_process(COMMAND ${CMAKE_COMMAND} -DGIT=${ZARN_GIT} -DSOURCE=${CMAKE_SOURCE_DIR}
                          -DSTATUS=${zarn_source_status} -P ${CMAKE_CURRENT_LIST_DIR}/source-status.cmake
                  RESULT_VARIABLE zarn_failed)
  if(zarn_failed)
    message(FATAL_ERROR "git status failed in ${CMAKE_SOURCE_DIR}")
  endif()
endif()

# Called last, once every test exists: source.unchanged runs after all of
# them. GoogleTest's cases are known only when ctest reads the tests (the
# list <target>_TESTS of gtest_discover_tests), so the order is set then,
# by a file that ctest includes after theirs.
function(zarn_add_source_check)
  if(NOT zarn_check_source)
    return()
  endif()
  set(tests "")
  set(discovered "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(here DIRECTORY ${dir} PROPERTY TESTS)
    get_property(below DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    get_property(includes DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
    list(APPEND tests ${here})
    list(APPEND dirs ${below})
    # gtest_discover_tests leaves "<target>[1]_include.cmake" for each target.
    foreach(include IN LISTS includes)
      if(include MATCHES "/([A-Za-z0-9_]+)\\[[0-9]+\\]_include\\.cmake$")
        list(APPEND discovered "\${${CMAKE_MATCH_1}_TESTS}")
        set(last_dir ${dir})
      endif()
    endforeach()
  endwhile()
  add_test(NAME source.unchanged
    COMMAND ${CMAKE_COMMAND} -DGIT=${ZARN_GIT} -DSOURCE=${CMAKE_SOURCE_DIR}
            -DBEFORE=${zarn_source_status} -P ${CMAKE_SOURCE_DIR}/cmake/source-status.cmake)
  set(order ${CMAKE_BINARY_DIR}/source-check-order.cmake)
  list(APPEND tests ${discovered})
  file(WRITE ${order} "set_tests_properties(source.unchanged PROPERTIES DEPENDS \"${tests}\")\n")
  if(NOT last_dir)
    set(last_dir ${CMAKE_SOURCE_DIR})
  endif()
  set_property(DIRECTORY ${last_dir} APPEND PROPERTY TEST_INCLUDE_FILES ${order})
endfunction()
