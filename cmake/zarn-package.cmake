# The library folder as Pd users get it: "cmake --install" and the deken
# package both put the plug-ins, the help patches, zarn-meta.pd, README.md
# and LICENSE into one folder named zarn.

# By default the folder goes where Pd looks for the externals of the user
# who installs (found when installing, so that "sudo cmake --install" does
# not write into the home of whoever configured the build); "cmake --install
# <build> --prefix <dir>" puts it at <dir>/zarn instead.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  if(CMAKE_CROSSCOMPILING)
    set(zarn_prefix ${CMAKE_BINARY_DIR}/install)
  else()
    set(zarn_prefix "")
  endif()
  set(CMAKE_INSTALL_PREFIX "${zarn_prefix}" CACHE PATH
    "Folder that receives the library folder zarn (empty: the installing user's Pd externals folder)" FORCE)
endif()
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/zarn-install-prefix.cmake)

set(ZARN_HELP_PATCHES "")
foreach(effect ${ZARN_EFFECTS})
  list(APPEND ZARN_HELP_PATCHES ${CMAKE_SOURCE_DIR}/help/${effect}~-help.pd)
endforeach()

# "--target plugins" builds the six plug-ins and nothing else.
list(TRANSFORM ZARN_EFFECTS APPEND _plugin OUTPUT_VARIABLE zarn_plugin_targets)
add_custom_target(plugins)
add_dependencies(plugins ${zarn_plugin_targets})
install(TARGETS ${zarn_plugin_targets} LIBRARY DESTINATION zarn)
install(FILES ${ZARN_HELP_PATCHES} ${CMAKE_SOURCE_DIR}/help/zarn-meta.pd
  ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION zarn)

# The library folder's README: its own introduction, then the source tree's
# sections on using the objects, written once so that the two cannot drift.
file(READ ${CMAKE_SOURCE_DIR}/README.md zarn_readme)
string(FIND "${zarn_readme}" "## Using the objects in a patch" zarn_from)
string(FIND "${zarn_readme}" "## Demo" zarn_to)
if(zarn_from LESS 0 OR zarn_to LESS zarn_from)
  message(FATAL_ERROR "README.md: no sections from \"## Using the objects in a patch\" to \"## Demo\"")
endif()
math(EXPR zarn_length "${zarn_to} - ${zarn_from}")
string(SUBSTRING "${zarn_readme}" ${zarn_from} ${zarn_length} ZARN_README_USING)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/README.md)
configure_file(${CMAKE_SOURCE_DIR}/help/README-installed.md.in ${CMAKE_BINARY_DIR}/README-installed.md @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/README-installed.md DESTINATION zarn RENAME README.md)

if(NOT ZARN_REFERENCE_BUILD)
  return()
endif()

# "--target platform-<name>" builds the plug-ins of one platform of
# cmake/platforms.txt, and its LV2 bundle if it has one, each other one in
# its folder under ZARN_PLATFORMS_DIR (cmake/platforms.cmake), from this
# build's description of the effects; "--target platforms" builds them all.
add_custom_target(platforms)
set(ZARN_PLATFORM_BUILDS "")
foreach(name IN LISTS ZARN_PLATFORMS)
  list(APPEND ZARN_PLATFORM_BUILDS ${ZARN_PLATFORM_${name}_BUILD})
  if(name STREQUAL ZARN_PLATFORM)
    add_custom_target(platform-${name})
    add_dependencies(platform-${name} plugins)
    if(ZARN_LV2_ENABLED)
      add_dependencies(platform-${name} lv2)
    endif()
  else()
    add_custom_target(platform-${name} COMMAND ${ZARN_PLATFORM_${name}_BUILD_COMMAND} VERBATIM)
    add_dependencies(platform-${name} zarn_description)
  endif()
  add_dependencies(platforms platform-${name})
endforeach()

# "--target dek" packs every platform's build for Pd's package manager, and
# each LV2 bundle into an archive of its own beside the package.
find_program(ZARN_PYTHON3 python3 REQUIRED)
set(ZARN_DEK_DIR ${CMAKE_BINARY_DIR}/dist CACHE PATH "Folder that receives the package")
add_custom_target(dek
  COMMAND ${CMAKE_COMMAND} -E env ${ZARN_PYTHON_ENV} ${ZARN_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/package.py
          --description ${ZARN_DESCRIPTION} --out ${ZARN_DEK_DIR} ${ZARN_PLATFORM_BUILDS}
  VERBATIM)
add_dependencies(dek platforms zarn_description)
