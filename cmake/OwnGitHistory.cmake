# avxlevel_own_git(OUTPUT_VARIABLE ARG...) runs `git ARG...` in the source
# tree and sets OUTPUT_VARIABLE to its output, stripped, or to "" when git is
# missing, fails, or the source tree is not a git checkout of its own. Only
# this project's own history counts: a tree unpacked inside some other
# checkout must not take that checkout's commits.
include_guard(GLOBAL)
find_package(Git QUIET)

function(avxlevel_own_git output)
  set(${output} "" PARENT_SCOPE)
  if(NOT GIT_FOUND)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    return()
  endif()
  file(REAL_PATH "${git_top}" git_top)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
  if(NOT git_top STREQUAL source_top)
    return()
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    set(${output} "${answer}" PARENT_SCOPE)
  endif()
endfunction()
