# The library folder as Pd users get it: "cmake --install" and the deken
# package both put the plug-ins, the help patches, zarn-meta.pd, README.md
# and LICENSE into one folder named zarn.

# By default the folder goes where Pd looks for a user's externals;
# "cmake --install <build> --prefix <dir>" puts it at <dir>/zarn instead.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(CMAKE_CROSSCOMPILING)
    set(zarn_user_externals ${CMAKE_BINARY_DIR}/install)
  elseif(WIN32)
    file(TO_CMAKE_PATH "$ENV{APPDATA}/Pd" zarn_user_externals)
  else()
    set(zarn_user_externals "$ENV{HOME}/.local/lib/pd/extra")
  endif()
  set(CMAKE_INSTALL_PREFIX ${zarn_user_externals} CACHE PATH
    "Folder that receives the library folder zarn" FORCE)
endif()

set(ZARN_HELP_PATCHES "")
foreach(effect ${ZARN_EFFECTS})
  list(APPEND ZARN_HELP_PATCHES ${CMAKE_SOURCE_DIR}/help/${effect}~-help.pd)
endforeach()

# "--target plugins" builds the six plug-ins and nothing else.
list(TRANSFORM ZARN_BUILT_EFFECTS APPEND _plugin OUTPUT_VARIABLE zarn_plugin_targets)
add_custom_target(plugins)
add_dependencies(plugins ${zarn_plugin_targets})
install(TARGETS ${zarn_plugin_targets} LIBRARY DESTINATION zarn)
install(FILES ${ZARN_HELP_PATCHES} ${CMAKE_SOURCE_DIR}/help/zarn-meta.pd
  ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION zarn)

# "cmake --build <build> --target dek" packs the reference build together
# with the builds of every other platform of cmake/platforms.txt
# (tools/build-all.sh makes them) for Pd's package manager.
if(ZARN_REFERENCE_BUILD)
  find_program(ZARN_PYTHON3 python3 REQUIRED)
  set(ZARN_PLATFORM_BUILDS ${CMAKE_BINARY_DIR})
  foreach(name IN LISTS ZARN_PLATFORMS)
    if(NOT name STREQUAL ZARN_PLATFORM)
      list(APPEND ZARN_PLATFORM_BUILDS ${CMAKE_SOURCE_DIR}/${ZARN_PLATFORM_${name}_DIR})
    endif()
  endforeach()
  set(ZARN_DEK_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Folder that receives the package")
  add_custom_target(dek
    COMMAND ${ZARN_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/package.py
            --out ${ZARN_DEK_DIR} ${ZARN_PLATFORM_BUILDS}
    VERBATIM)
  add_dependencies(dek plugins)
endif()
