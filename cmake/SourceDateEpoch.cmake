# The one time stamp that goes into the release packages, following the
# reproducible-builds convention: SOURCE_DATE_EPOCH when it is set, else the
# time of the last commit of this source tree, else a fixed date. Sets
# AVXLEVEL_SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC).

# Used for a source tree without its history (an unpacked source tarball).
set(avxlevel_fixed_source_date 1767225600)  # 2026-01-01 00:00:00 UTC

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '$ENV{SOURCE_DATE_EPOCH}'")
  endif()
  set(AVXLEVEL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(AVXLEVEL_SOURCE_DATE_EPOCH ${avxlevel_fixed_source_date})
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only this project's own history: a source tree unpacked inside some
    # other checkout must not take that checkout's last commit.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE git_status ERROR_QUIET)
    if(git_status EQUAL 0)
      file(REAL_PATH "${git_top}" git_top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_top)
    endif()
    if(git_status EQUAL 0 AND git_top STREQUAL source_top)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE git_status ERROR_QUIET)
      if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
        set(AVXLEVEL_SOURCE_DATE_EPOCH ${commit_time})
      endif()
    endif()
  endif()
endif()
