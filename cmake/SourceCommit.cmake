# The commit the release files are built from, for their build record: sets
# AVXLEVEL_SOURCE_COMMIT to the commit's full name, with "-dirty" after it
# when tracked files differ from it, or to "unknown" for a source tree
# without its history (only this project's own: a tree unpacked inside some
# other checkout must not take that checkout's commit).
set(AVXLEVEL_SOURCE_COMMIT unknown)
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE git_answer OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_status ERROR_QUIET)
  if(git_status EQUAL 0)
    string(REPLACE "\n" ";" git_answer "${git_answer}")
    list(GET git_answer 0 git_top)
    list(GET git_answer 1 git_commit)
    file(REAL_PATH "${git_top}" git_top)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
    if(git_top STREQUAL source_top)
      set(AVXLEVEL_SOURCE_COMMIT ${git_commit})
      execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE git_changes RESULT_VARIABLE git_status ERROR_QUIET)
      if(NOT git_status EQUAL 0 OR NOT git_changes STREQUAL "")
        string(APPEND AVXLEVEL_SOURCE_COMMIT "-dirty")
      endif()
    endif()
  endif()
endif()
