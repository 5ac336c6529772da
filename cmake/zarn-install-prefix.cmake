# Run by "cmake --install" before anything is copied. A build configured
# without an install prefix installs into the Pd externals folder of the
# user who installs, found now rather than when the build was configured.
if(CMAKE_INSTALL_PREFIX STREQUAL "")
  if(CMAKE_HOST_WIN32)
    set(zarn_home_var APPDATA)
    set(zarn_externals Pd)
  else()
    set(zarn_home_var HOME)
    set(zarn_externals .local/lib/pd/extra)
  endif()
  if("$ENV{${zarn_home_var}}" STREQUAL "")
    message(FATAL_ERROR "${zarn_home_var} is not set: give the folder to install into with --prefix")
  endif()
  file(TO_CMAKE_PATH "$ENV{${zarn_home_var}}/${zarn_externals}" CMAKE_INSTALL_PREFIX)
endif()
