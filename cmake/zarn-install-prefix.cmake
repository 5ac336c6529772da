# Run by "cmake --install" before the files of each host's part are copied:
# zarn_install_host, set just before, says whose ("lv2" for the LV2 bundle,
# else Pd's library folder). A build configured without an install prefix
# installs each part where its host looks for the plug-ins of the user who
# installs, found now rather than when the build was configured: Pd's
# externals folder, or LV2's folder of the user's bundles. Given a prefix,
# the LV2 bundle goes into its lib/lv2 (zarn_lv2_in_prefix).
if(NOT DEFINED zarn_given_prefix)
  set(zarn_given_prefix "${CMAKE_INSTALL_PREFIX}")
endif()
# Within a given prefix the LV2 bundle goes where distributions lay LV2
# bundles out, <prefix>/lib/lv2; in the user's own LV2 folder, at its top.
if(zarn_given_prefix STREQUAL "")
  set(zarn_lv2_in_prefix "")
else()
  set(zarn_lv2_in_prefix "lib/lv2/")
endif()
if(zarn_given_prefix STREQUAL "")
  if(CMAKE_HOST_WIN32)
    set(zarn_home_var APPDATA)
    set(zarn_externals Pd)
    set(zarn_lv2_folder LV2)
  else()
    set(zarn_home_var HOME)
    set(zarn_externals .local/lib/pd/extra)
    set(zarn_lv2_folder .lv2)
  endif()
  if("$ENV{${zarn_home_var}}" STREQUAL "")
    message(FATAL_ERROR "${zarn_home_var} is not set: give the folder to install into with --prefix")
  endif()
  if(zarn_install_host STREQUAL "lv2")
    file(TO_CMAKE_PATH "$ENV{${zarn_home_var}}/${zarn_lv2_folder}" CMAKE_INSTALL_PREFIX)
  else()
    file(TO_CMAKE_PATH "$ENV{${zarn_home_var}}/${zarn_externals}" CMAKE_INSTALL_PREFIX)
  endif()
endif()
unset(zarn_install_host)
