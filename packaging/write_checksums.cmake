# Run by cpack after each generator: writes SHA256SUMS, in the format
# `sha256sum -c` reads, into the folder the packages go to, naming the tool,
# the build record and every package of this version there. After the last generator it names
# all of them.
#
# cpack runs this before it copies the new packages (CPACK_PACKAGE_FILES, in
# its staging folder) to that folder: they are hashed where they are, the
# packages of the earlier generators where they already sit.
if(CPACK_OUTPUT_FILE_PREFIX)
  set(directory ${CPACK_OUTPUT_FILE_PREFIX})
else()
  set(directory ${CPACK_PACKAGE_DIRECTORY})
endif()

get_filename_component(tool_name ${CPACK_AVXLEVEL_TOOL} NAME)
if(NOT EXISTS ${directory}/${tool_name})
  file(COPY_FILE ${CPACK_AVXLEVEL_TOOL} ${directory}/${tool_name})
endif()

string(REPLACE "." "\\." version ${CPACK_PACKAGE_VERSION})
set(package_name_pattern
  "^${CPACK_PACKAGE_NAME}[-_]${version}[-_].*\\.(deb|rpm|tar\\.gz|zip|buildinfo)$")
file(GLOB names RELATIVE ${directory} ${directory}/${CPACK_PACKAGE_NAME}*)
list(FILTER names INCLUDE REGEX "${package_name_pattern}")
list(APPEND names ${tool_name})
foreach(name IN LISTS names)
  set(path_of_${name} ${directory}/${name})
endforeach()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  list(APPEND names ${name})
  set(path_of_${name} ${package})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)

set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${path_of_${name}} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${directory}/SHA256SUMS "${sums}")
