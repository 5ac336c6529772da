# Installs the browser tests' npm packages into DIR (the build folder) from
# the source's PACKAGE (package.json), once: node_modules never lands
# beside the sources.
file(MAKE_DIRECTORY ${DIR})
configure_file(${PACKAGE} ${DIR}/package.json COPYONLY)
if(NOT EXISTS ${DIR}/node_modules/puppeteer-core/package.json)
  execute_process(COMMAND ${NPM} install --no-audit --no-fund --prefix ${DIR} WORKING_DIRECTORY ${DIR}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "npm install failed in ${DIR}")
  endif()
endif()
