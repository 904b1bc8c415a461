# The commit the release files are built from, for their build record: sets
# AVXLEVEL_SOURCE_COMMIT to the commit's full name, with "-dirty" after it
# when tracked files differ from it, or to "unknown" for a source tree
# without its own history.
include(${CMAKE_CURRENT_LIST_DIR}/OwnGitHistory.cmake)

avxlevel_own_git(AVXLEVEL_SOURCE_COMMIT rev-parse HEAD)
if(AVXLEVEL_SOURCE_COMMIT STREQUAL "")
  set(AVXLEVEL_SOURCE_COMMIT unknown)
else()
  avxlevel_own_git(changes status --porcelain --untracked-files=no)
  if(NOT changes STREQUAL "")
    string(APPEND AVXLEVEL_SOURCE_COMMIT "-dirty")
  endif()
endif()
