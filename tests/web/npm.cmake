# Installs the browser tests' npm packages into DIR (the build folder) from
# the source's PACKAGE (package.json), again only when it has changed since
# the last install: node_modules never lands beside the sources.
file(MAKE_DIRECTORY ${DIR})
file(READ ${PACKAGE} wanted)
set(installed "")
if(EXISTS ${DIR}/installed-package.json AND EXISTS ${DIR}/node_modules/puppeteer-core/package.json)
  file(READ ${DIR}/installed-package.json installed)
endif()
if(NOT installed STREQUAL wanted)
  configure_file(${PACKAGE} ${DIR}/package.json COPYONLY)
  execute_process(COMMAND ${NPM} install --no-audit --no-fund --prefix ${DIR} WORKING_DIRECTORY ${DIR}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "npm install failed in ${DIR}")
  endif()
  configure_file(${PACKAGE} ${DIR}/installed-package.json COPYONLY)
endif()
