# Run by cpack after it has installed the project into its staging folder,
# before a generator packs it: folders and executables 0755, other files
# 0644, whatever the builder's umask (under umask 077 the folders would reach
# every package as drwx------); and every time stamp SOURCE_DATE_EPOCH. rpm
# only lowers times newer than that, so a file made before the last commit
# (a build folder older than the commit) would keep its own time.
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the modes in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
execute_process(
  COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the times in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
