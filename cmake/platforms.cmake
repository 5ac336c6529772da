# The one reader of the table of platforms, cmake/platforms.txt.
#
# Included by the build, or by a script: ZARN_PLATFORMS lists the names,
# and for each name N the variables ZARN_PLATFORM_<N>_FLOAT, _TOOLCHAIN,
# _RUNS_UNDER, _DEKEN, _SUFFIX and _LV2 hold its row. The build then also
# gets ZARN_PLATFORM, the row it is for, and ZARN_REFERENCE_BUILD; the
# reference build gets for every row N the folder it builds in,
# ZARN_PLATFORM_<N>_BUILD (its own for its own row), and for every other row
# the command that configures and builds it there,
# ZARN_PLATFORM_<N>_BUILD_COMMAND, which hands that build the reference
# build's description of the effects for its LV2 bundle.
#
# Run as a script, it prints the table as JSON, one object per row with
# the keys name, float, toolchain, runs_under, deken, suffix and lv2; that
# is how the Python tools (tools/platforms.py) read it:
#
#   cmake -P cmake/platforms.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.18)  # a script starts with no policies set
endif()
set(zarn_platform_columns FLOAT TOOLCHAIN RUNS_UNDER DEKEN SUFFIX LV2)
set(zarn_platform_table ${CMAKE_CURRENT_LIST_DIR}/platforms.txt)
file(STRINGS ${zarn_platform_table} zarn_platform_rows REGEX "^[^#]")
set(ZARN_PLATFORMS "")
foreach(row IN LISTS zarn_platform_rows)
  string(REGEX MATCHALL "[^ \t]+" fields "${row}")
  list(LENGTH fields count)
  if(count EQUAL 0)
    continue()
  elseif(NOT count EQUAL 7)
    message(FATAL_ERROR "cmake/platforms.txt: not 7 columns: ${row}")
  endif()
  # Plain words only, so that every reader (a CMake list, JSON, a file
  # name) takes them as they are.
  foreach(field IN LISTS fields)
    if(NOT field MATCHES "^[A-Za-z0-9._+-]+$")
      message(FATAL_ERROR "cmake/platforms.txt: \"${field}\" is not a plain word: ${row}")
    endif()
  endforeach()
  list(POP_FRONT fields name)
  if(name IN_LIST ZARN_PLATFORMS)
    message(FATAL_ERROR "cmake/platforms.txt: two rows named ${name}")
  endif()
  list(APPEND ZARN_PLATFORMS ${name})
  foreach(column IN LISTS zarn_platform_columns)
    list(POP_FRONT fields value)
    set(ZARN_PLATFORM_${name}_${column} ${value})
  endforeach()
  if(NOT ZARN_PLATFORM_${name}_FLOAT MATCHES "^(32|64)$")
    message(FATAL_ERROR "cmake/platforms.txt: ${name}: float is 32 or 64, not ${ZARN_PLATFORM_${name}_FLOAT}")
  endif()
  if(NOT ZARN_PLATFORM_${name}_LV2 MATCHES "^(tar\\.gz|zip|-)$")
    message(FATAL_ERROR "cmake/platforms.txt: ${name}: lv2 is tar.gz, zip or -, not ${ZARN_PLATFORM_${name}_LV2}")
  elseif(NOT ZARN_PLATFORM_${name}_LV2 STREQUAL "-" AND NOT ZARN_PLATFORM_${name}_FLOAT EQUAL 32)
    message(FATAL_ERROR "cmake/platforms.txt: ${name}: LV2 has no variant for ${ZARN_PLATFORM_${name}_FLOAT}-bit floats")
  endif()
endforeach()

if(CMAKE_SCRIPT_MODE_FILE)
  if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    set(json "")
    foreach(name IN LISTS ZARN_PLATFORMS)
      set(row "\"name\": \"${name}\"")
      foreach(column IN LISTS zarn_platform_columns)
        string(TOLOWER ${column} key)
        string(APPEND row ", \"${key}\": \"${ZARN_PLATFORM_${name}_${column}}\"")
      endforeach()
      list(APPEND json "{${row}}")
    endforeach()
    list(JOIN json ",\n " json)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "[${json}]")
  endif()
  return()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zarn_platform_table})

# The row this build is for, from the target's system, CPU and float size.
if(WIN32)
  set(zarn_os windows)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} zarn_os)
endif()
string(TOLOWER ${CMAKE_SYSTEM_PROCESSOR} zarn_cpu)
if(zarn_cpu MATCHES "^(x86_64|amd64)$")
  set(zarn_cpu amd64)
elseif(zarn_cpu MATCHES "^(aarch64|arm64)$")
  set(zarn_cpu arm64)
elseif(zarn_cpu MATCHES "^armv7")
  set(zarn_cpu armv7)
endif()
set(ZARN_PLATFORM ${zarn_os}-${zarn_cpu}-${ZARN_FLOAT_SIZE})
if(NOT ZARN_PLATFORM IN_LIST ZARN_PLATFORMS)
  message(FATAL_ERROR "No row for the platform ${ZARN_PLATFORM} in cmake/platforms.txt")
endif()

# The first row is the reference: the native build whose tests also build
# and test every other row and compare their plug-ins with its own.
list(GET ZARN_PLATFORMS 0 ZARN_REFERENCE_PLATFORM)
if(NOT ZARN_PLATFORM STREQUAL ZARN_REFERENCE_PLATFORM)
  set(ZARN_REFERENCE_BUILD OFF)
  return()
endif()
set(ZARN_REFERENCE_BUILD ON)

# Every other row builds in a folder of its own inside the reference build
# (or inside the folder the user names), so that nothing is written
# beside the sources.
set(ZARN_PLATFORMS_DIR ${CMAKE_BINARY_DIR}/platforms CACHE PATH
  "Folder that receives the build of every other platform of cmake/platforms.txt, one folder each, named after it")
foreach(name IN LISTS ZARN_PLATFORMS)
  if(name STREQUAL ZARN_PLATFORM)
    set(ZARN_PLATFORM_${name}_BUILD ${CMAKE_BINARY_DIR})
  else()
    set(ZARN_PLATFORM_${name}_BUILD ${ZARN_PLATFORMS_DIR}/${name})
    set(ZARN_PLATFORM_${name}_BUILD_COMMAND ${CMAKE_COMMAND} -DNAME=${name}
      -DBUILD=${ZARN_PLATFORM_${name}_BUILD} -DDESCRIPTION=${ZARN_DESCRIPTION} -DWERROR=${ZARN_WERROR}
      -P ${CMAKE_CURRENT_LIST_DIR}/build-platform.cmake)
  endif()
endforeach()
