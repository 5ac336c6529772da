# The Pd hosts of tools/pd_hosts.py, for the tests that run in each of them
# (the end-to-end cases, the help patches). ZARN_HOSTS lists their names,
# and for each name N:
#   ZARN_HOST_<N>_PD             the script that starts that Pd
#   ZARN_HOST_<N>_PLATFORM       the platform (cmake/platforms.txt) whose plug-ins it loads
#   ZARN_HOST_<N>_PLUGINS        the folder holding those plug-ins
#   ZARN_HOST_<N>_FIXTURES       what a test in it needs: the host fetched
#                                (hosts.<suite>-<arch>) and the plug-ins built
#   ZARN_HOST_<N>_FLOAT          its float size, 32 or 64
#   ZARN_HOST_<N>_SOURCE         the Debian suite and architecture it comes from
#   ZARN_HOST_<N>_MULTICHANNEL   true for a Pd with multichannel signals (0.54 on)
#   ZARN_HOST_<N>_INCLUDE        there, the folder of its own m_pd.h
# The LV2 hosts of the same tool (lilv for ARM): ZARN_LV2_HOSTS lists their
# names, and for each name N:
#   ZARN_LV2_HOST_<N>_RUN        the script that runs a program for its CPU there
#   ZARN_LV2_HOST_<N>_LV2APPLY   the script that starts its lv2apply
#   ZARN_LV2_HOST_<N>_PLATFORM   the platform whose bundle it loads
#   ZARN_LV2_HOST_<N>_FIXTURES   what a test in it needs: the host fetched
#                                and the platform built
# One test per Debian suite and architecture fetches that Pd (and lilv),
# so the hosts sharing it share one download; a host that cannot be
# fetched fails that test and every test in the host.
find_program(ZARN_PYTHON3 python3 REQUIRED)
set(zarn_hosts_tool ${CMAKE_SOURCE_DIR}/tools/pd_hosts.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zarn_hosts_tool})
execute_process(COMMAND ${ZARN_PYTHON3} ${zarn_hosts_tool} list
  OUTPUT_VARIABLE zarn_hosts_listing RESULT_VARIABLE zarn_hosts_listed)
execute_process(COMMAND ${ZARN_PYTHON3} ${zarn_hosts_tool} list-lv2
  OUTPUT_VARIABLE zarn_lv2_hosts_listing RESULT_VARIABLE zarn_lv2_hosts_listed)
if(NOT zarn_hosts_listed EQUAL 0 OR NOT zarn_lv2_hosts_listed EQUAL 0)
  message(FATAL_ERROR "tools/pd_hosts.py list failed")
endif()

set(ZARN_HOSTS_ROOT ${CMAKE_BINARY_DIR}/hosts)
set(ZARN_HOSTS "")
set(ZARN_LV2_HOSTS "")
set(zarn_host_sources "")
foreach(kind pd lv2)
  if(kind STREQUAL "pd")
    string(REPLACE "\n" ";" zarn_hosts_rows "${zarn_hosts_listing}")
  else()
    string(REPLACE "\n" ";" zarn_hosts_rows "${zarn_lv2_hosts_listing}")
  endif()
  foreach(row IN LISTS zarn_hosts_rows)
    if(row STREQUAL "")
      continue()
    endif()
    string(REPLACE " " ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 3 platform)
    list(GET fields 4 source)
    if(platform STREQUAL ZARN_REFERENCE_PLATFORM)
      set(fixtures hosts.${source} zarn_e2e_plugins)
    else()
      set(fixtures hosts.${source} build.${platform})
    endif()
    if(kind STREQUAL "pd")
      list(GET fields 2 float)
      list(GET fields 6 channels)
      list(APPEND ZARN_HOSTS ${name})
      set(ZARN_HOST_${name}_FLOAT ${float})
      set(ZARN_HOST_${name}_SOURCE ${source})
      if(channels STREQUAL "multichannel")
        set(ZARN_HOST_${name}_MULTICHANNEL TRUE)
        set(ZARN_HOST_${name}_INCLUDE ${ZARN_HOSTS_ROOT}/debian/${source}/root/usr/include/pd)
      else()
        set(ZARN_HOST_${name}_MULTICHANNEL FALSE)
      endif()
      set(ZARN_HOST_${name}_PLATFORM ${platform})
      set(ZARN_HOST_${name}_PD ${ZARN_HOSTS_ROOT}/${name}/pd)
      set(ZARN_HOST_${name}_PLUGINS ${ZARN_PLATFORM_${platform}_BUILD}/zarn)
      set(ZARN_HOST_${name}_FIXTURES ${fixtures})
    else()
      list(APPEND ZARN_LV2_HOSTS ${name})
      set(ZARN_LV2_HOST_${name}_PLATFORM ${platform})
      set(ZARN_LV2_HOST_${name}_RUN ${ZARN_HOSTS_ROOT}/${name}/run)
      set(ZARN_LV2_HOST_${name}_LV2APPLY ${ZARN_HOSTS_ROOT}/${name}/lv2apply)
      set(ZARN_LV2_HOST_${name}_FIXTURES ${fixtures})
    endif()
    list(APPEND zarn_host_sources ${source})
    list(APPEND zarn_hosts_of_${source} ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES zarn_host_sources)

get_property(zarn_fetch_tests_added GLOBAL PROPERTY ZARN_HOSTS_FETCH_TESTS)
if(NOT zarn_fetch_tests_added)
  set_property(GLOBAL PROPERTY ZARN_HOSTS_FETCH_TESTS ON)
  foreach(source IN LISTS zarn_host_sources)
    add_test(NAME hosts.fetch.${source}
      COMMAND ${ZARN_PYTHON3} ${zarn_hosts_tool} fetch ${ZARN_HOSTS_ROOT} ${zarn_hosts_of_${source}})
    set_tests_properties(hosts.fetch.${source} PROPERTIES FIXTURES_SETUP hosts.${source} TIMEOUT 900)
  endforeach()
endif()
