# The source's "git status --ignored", one entry a line: every file or
# folder that is new, changed or ignored (a folder wholly new or ignored
# is one entry).
#
#   cmake -DGIT=git -DSOURCE=DIR -DSTATUS=FILE -P source-status.cmake   writes it into FILE
#   cmake -DGIT=git -DSOURCE=DIR -DBEFORE=FILE -P source-status.cmake   fails on each entry not in FILE
cmake_minimum_required(VERSION 3.18)
execute_process(
  COMMAND ${GIT} -c safe.directory=${SOURCE} --no-optional-locks -C ${SOURCE}
          status --porcelain --ignored --untracked-files=normal .
  OUTPUT_VARIABLE now RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "git status failed in ${SOURCE}")
endif()
if(DEFINED STATUS)
  file(WRITE ${STATUS} "${now}")
  return()
endif()

file(STRINGS ${BEFORE} before)
string(REPLACE "\n" ";" now "${now}")
set(new "")
foreach(entry IN LISTS now)
  if(NOT entry STREQUAL "" AND NOT entry IN_LIST before)
    string(APPEND new "\n  ${entry}")
  endif()
endforeach()
if(new)
  message(FATAL_ERROR "The build or its tests wrote into the source folder ${SOURCE} "
    "(git status, against the configure step's):${new}")
endif()
message(STATUS "Nothing new in ${SOURCE} since the configure step")
