# A release build takes its compiler, flags and launchers from this project
# alone: what the environment or the cache would add is refused by name, for
# the build record could not say it was used. (Once the build runs, the
# compiler, the linker and the packagers see none of the builder's
# environment: packaging/release_env.sh.)

# What CMake itself reads from the environment into the build's settings.
set(refused "")
foreach(variable CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RC RCFLAGS
    CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER CMAKE_CXX_LINKER_LAUNCHER)
  if(NOT "$ENV{${variable}}" STREQUAL "")
    list(APPEND refused ${variable})
  endif()
endforeach()
if(refused)
  list(JOIN refused " " refused)
  message(FATAL_ERROR "AVXLEVEL_RELEASE: a release build takes no compiler, flags or "
    "launcher from the environment, and these are set: ${refused}. Unset them and "
    "configure a new build folder.")
endif()

if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "AVXLEVEL_RELEASE: a release build is a Release build, "
    "not CMAKE_BUILD_TYPE '${CMAKE_BUILD_TYPE}'")
endif()

# avxlevel_release_flags_are_own(LANGUAGE): the flags of LANGUAGE (and of
# the link) are the ones CMake and the toolchain file start from; a value
# given with -D, or kept in the cache from an earlier configure, is refused.
function(avxlevel_release_flags_are_own language)
  set(variables CMAKE_${language}_FLAGS CMAKE_${language}_FLAGS_RELEASE)
  if(language STREQUAL "CXX")
    list(APPEND variables CMAKE_EXE_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS_RELEASE
      CMAKE_STATIC_LINKER_FLAGS CMAKE_STATIC_LINKER_FLAGS_RELEASE)
  endif()
  set(changed "")
  foreach(variable IN LISTS variables)
    string(REGEX REPLACE "[ \t]+" " " value " ${${variable}} ")
    string(REGEX REPLACE "[ \t]+" " " start " ${${variable}_INIT} ")
    if(NOT value STREQUAL start)
      list(APPEND changed "${variable} (${${variable}})")
    endif()
  endforeach()
  if(changed)
    list(JOIN changed ", " changed)
    message(FATAL_ERROR "AVXLEVEL_RELEASE: a release build takes its flags from this "
      "project alone, and these were changed: ${changed}. Configure a new build folder "
      "with the release preset.")
  endif()
endfunction()
avxlevel_release_flags_are_own(CXX)
