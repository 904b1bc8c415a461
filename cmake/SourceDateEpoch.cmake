# The one time stamp that goes into the release packages, following the
# reproducible-builds convention: SOURCE_DATE_EPOCH when it is set, else the
# time of the last commit of this source tree, else a fixed date. Sets
# AVXLEVEL_SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC).

include(${CMAKE_CURRENT_LIST_DIR}/OwnGitHistory.cmake)

# Used for a source tree without its history (an unpacked source tarball).
set(avxlevel_fixed_source_date 1767225600)  # 2026-01-01 00:00:00 UTC

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '$ENV{SOURCE_DATE_EPOCH}'")
  endif()
  set(AVXLEVEL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  avxlevel_own_git(commit_time log -1 --format=%ct)
  if(commit_time MATCHES "^[0-9]+$")
    set(AVXLEVEL_SOURCE_DATE_EPOCH ${commit_time})
  else()
    set(AVXLEVEL_SOURCE_DATE_EPOCH ${avxlevel_fixed_source_date})
  endif()
endif()
