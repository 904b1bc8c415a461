# Run by cpack after it has installed the project into its staging folder,
# before a generator packs it: folders and executables 0755, other files
# 0644, whatever the builder's umask (under umask 077 the folders would reach
# every package as drwx------).
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not set the modes in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
