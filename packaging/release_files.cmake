# The release files of a release build, each written once by the step that
# owns it, in this order:
#
#   1. release-inputs: the head of the build record (the commit, whether a
#      tracked file differs from it, SOURCE_DATE_EPOCH, the Debian packages
#      that build), read afresh at the start of every build;
#   2. the binary (src/), its link map, and from the map the notices and
#      declared contents of what it links in;
#   3. the staged install tree;
#   4. each package, from the stage: .deb, .rpm and .tar.gz, or .zip;
#   5. the bill of materials (.cdx.json), from the same data as the notices;
#   6. the build record (.buildinfo), naming the files it describes;
#   7. SHA256SUMS.
#
# The binary and every later step depend on release-inputs, which is
# rewritten only when it changes: a new commit, an edit, a new
# SOURCE_DATE_EPOCH or an updated package remakes what it must, and a build
# with nothing new leaves every file as it is. The release files are the
# ones SHA256SUMS lists, and SHA256SUMS itself, at the top of the build
# folder.

set(version ${PROJECT_VERSION})
if(WIN32)
  set(release windows-x86_64)
  set(workflow release-windows)
else()
  set(release linux-x86_64)
  set(workflow release-linux)
endif()
set(work ${CMAKE_CURRENT_BINARY_DIR})
set(out ${PROJECT_BINARY_DIR})
set(project_copyright ${copyright})

# 1. The head of the build record. It reads git and the package database
# with the builder's own settings (git's safe.directory, say); everything
# after it runs in release_env.sh's environment, which nothing of the
# builder's environment reaches.
set(release_inputs ${work}/release-inputs)
set(release_env sh ${CMAKE_CURRENT_SOURCE_DIR}/release_env.sh ${release_inputs} ${work}/home)
# The programs CMake itself chose (by name, on the builder's PATH): each
# must belong to a package the record lists.
set(programs ${CMAKE_CXX_COMPILER} ${CMAKE_AR} ${CMAKE_RANLIB} ${CMAKE_COMMAND}
  ${CMAKE_MAKE_PROGRAM})
if(WIN32)
  list(APPEND programs ${CMAKE_RC_COMPILER})
endif()
add_custom_target(avxlevel_release_inputs
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/release_inputs.sh ${release_inputs}.new
    ${version} ${release} ${workflow} ${PROJECT_SOURCE_DIR} ${programs}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${release_inputs}.new ${release_inputs}
  BYPRODUCTS ${release_inputs}
  COMMENT "Reading what the release is built from"
  VERBATIM)

# 2. The binary: compiled (the resource compiler too, which runs the C
# preprocessor) and linked in the release environment, after the head is
# read, and again whenever it changes.
list(JOIN release_env "\" \"" launcher)
foreach(target avxlevel avxlevel_verdict avxlevel_cpu_query)
  add_dependencies(${target} avxlevel_release_inputs)
  set_target_properties(${target} PROPERTIES
    RULE_LAUNCH_COMPILE "\"${launcher}\""
    RULE_LAUNCH_LINK "\"${launcher}\"")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${source_dir}/)
  set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS ${release_inputs})
endforeach()
set_property(TARGET avxlevel APPEND PROPERTY LINK_DEPENDS ${release_inputs})
if(WIN32)
  set(binary avxlevel.exe)
  set(binary_in_notices avxlevel.exe)
else()
  set(binary avxlevel)
  set(binary_in_notices usr/bin/avxlevel)
endif()

# What the linker took from other projects, found from its map.
set(notices ${work}/notices)
add_custom_command(
  OUTPUT ${notices}/copyright ${notices}/static-built-using ${notices}/rpm-provides
    ${notices}/linked-packages ${notices}/linked-files
  COMMAND ${CMAKE_COMMAND} -E make_directory ${notices}
  COMMAND ${release_env} sh ${CMAKE_CURRENT_SOURCE_DIR}/static_notices.sh
    ${PROJECT_SOURCE_DIR}/scripts/package-owner ${out}/avxlevel.map ${copyright}
    ${binary_in_notices} ${notices}
  DEPENDS avxlevel ${copyright} ${release_inputs}
    ${CMAKE_CURRENT_SOURCE_DIR}/static_notices.sh ${CMAKE_CURRENT_SOURCE_DIR}/merge_copyright.awk
    ${PROJECT_SOURCE_DIR}/scripts/package-owner
  VERBATIM)
# The copyright file that is installed is the one with the notices; for
# Windows, with CR LF.
set(copyright ${notices}/copyright)
if(WIN32)
  set(copyright_crlf ${notices}/copyright.crlf)
  add_custom_command(OUTPUT ${copyright_crlf}
    COMMAND ${release_env} sed "s/$/\r/" ${copyright} > ${copyright_crlf}
    DEPENDS ${copyright} ${release_inputs}
    VERBATIM)
endif()

# 3. The staged install tree: `cmake --install` into a folder of the
# build, under /usr for the Linux packages, under the .zip's own folder for
# Windows.
set(stage ${work}/stage)
set(stamp ${work}/stage.done)
if(WIN32)
  set(staged_top avxlevel-${version}-${release})
  set(staged_files ${copyright_crlf} ${work}/LICENSE.txt)
else()
  set(staged_top usr)
  set(staged_files ${copyright} ${work}/avxlevel.1.gz ${work}/changelog.gz)
endif()
add_custom_command(OUTPUT ${stamp}
  COMMAND ${release_env} sh ${CMAKE_CURRENT_SOURCE_DIR}/stage.sh
    ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${stage} ${stage}/${staged_top}
  COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
  DEPENDS avxlevel ${staged_files} ${release_inputs} ${CMAKE_CURRENT_SOURCE_DIR}/stage.sh
  COMMENT "Staging the install tree"
  VERBATIM)

# 4. The packages.
set(release_files ${out}/${binary})
function(avxlevel_package file)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "COMMAND;DEPENDS")
  add_custom_command(OUTPUT ${out}/${file}
    COMMAND ${release_env} ${ARG_COMMAND} ${out}/${file}
    DEPENDS ${stamp} ${release_inputs} ${ARG_DEPENDS}
    COMMENT "Packing ${file}"
    VERBATIM)
  set(release_files ${release_files} ${out}/${file} PARENT_SCOPE)
endfunction()
if(WIN32)
  avxlevel_package(avxlevel-${version}-${release}.zip
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_zip.sh ${stage} ${staged_top}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_zip.sh)
else()
  configure_file(debian/control.in control @ONLY)
  avxlevel_package(avxlevel_${version}_amd64.deb
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_deb.sh ${stage} ${work}/control
      ${CMAKE_CURRENT_SOURCE_DIR}/debian/lintian-overrides ${notices}/static-built-using
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_deb.sh ${work}/control
      ${CMAKE_CURRENT_SOURCE_DIR}/debian/lintian-overrides ${notices}/static-built-using)

  file(READ rpm/changelog AVXLEVEL_RPM_CHANGELOG)
  string(STRIP "${AVXLEVEL_RPM_CHANGELOG}" AVXLEVEL_RPM_CHANGELOG)
  configure_file(rpm/avxlevel.rpmbuild.in avxlevel.spec @ONLY)
  avxlevel_package(avxlevel-${version}-${AVXLEVEL_RPM_RELEASE}.x86_64.rpm
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_rpm.sh ${work}/avxlevel.spec ${stage}
      ${notices}/rpm-provides
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_rpm.sh ${work}/avxlevel.spec
      ${notices}/rpm-provides)

  avxlevel_package(avxlevel-${version}-${release}.tar.gz
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make_tarball.sh ${stage}
      avxlevel-${version}-${release}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_tarball.sh)
endif()

# 5. The bill of materials (CycloneDX): the binary, each package, and what
# the link took from other projects, from the same data as the notices.
set(sbom ${out}/avxlevel-${version}-${release}.cdx.json)
set(packages ${release_files})
list(REMOVE_ITEM packages ${out}/${binary})
add_custom_command(OUTPUT ${sbom}
  COMMAND ${release_env} python3 -I -S ${CMAKE_CURRENT_SOURCE_DIR}/sbom.py write
    --inputs ${release_inputs} --project-copyright ${project_copyright}
    --description ${PROJECT_DESCRIPTION} --linked-files ${notices}/linked-files
    --binary ${out}/${binary} --source-url "${PROJECT_HOMEPAGE_URL}" --output ${sbom}
    ${packages}
  DEPENDS avxlevel ${release_inputs} ${release_files} ${notices}/linked-files
    ${project_copyright} ${CMAKE_CURRENT_SOURCE_DIR}/sbom.py
  COMMENT "Writing the bill of materials"
  VERBATIM)
list(APPEND release_files ${sbom})

# 6. The build record, once every file it names exists.
set(buildinfo ${out}/avxlevel-${version}-${release}.buildinfo)
add_custom_command(OUTPUT ${buildinfo}
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/write_buildinfo.sh ${release_inputs}
    ${PROJECT_SOURCE_DIR} ${notices}/linked-packages ${buildinfo} ${release_files}
  DEPENDS avxlevel ${release_inputs} ${release_files} ${notices}/linked-packages
    ${CMAKE_CURRENT_SOURCE_DIR}/write_buildinfo.sh
  COMMENT "Writing the build record"
  VERBATIM)

# 7. SHA256SUMS, last.
add_custom_command(OUTPUT ${out}/SHA256SUMS
  COMMAND ${release_env} sh ${CMAKE_CURRENT_SOURCE_DIR}/write_checksums.sh ${out}/SHA256SUMS
    ${release_files} ${buildinfo}
  DEPENDS avxlevel ${release_files} ${buildinfo} ${CMAKE_CURRENT_SOURCE_DIR}/write_checksums.sh
  COMMENT "Writing SHA256SUMS"
  VERBATIM)
add_custom_target(avxlevel_release_files ALL DEPENDS ${out}/SHA256SUMS)

# CPack makes none of the release files: in a folder that an older
# version of this project configured, its stale configuration would write
# packages over them.
file(WRITE ${out}/CPackConfig.cmake
  "message(FATAL_ERROR \"cpack makes no release files: \"\n"
  "  \"`cmake --build ${out}` makes them, and SHA256SUMS lists them\")\n")
