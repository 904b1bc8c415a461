# Run by cpack after each generator: makes what the generator wrote the same
# bytes on every build, whatever the build's umask, file system or owner.
# CPack already stamps every member with SOURCE_DATE_EPOCH; what remains is
# done here with the archivers' own options and, where they have none,
# Debian's strip-nondeterminism.
set(epoch $ENV{SOURCE_DATE_EPOCH})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    # CPack has no Static-Built-Using field: dpkg-deb builds the package
    # again with it, from the same files.
    file(STRINGS ${CPACK_AVXLEVEL_NOTICES}/static-built-using built_using LIMIT_COUNT 1)
    set(tree ${package}.tree)
    file(REMOVE_RECURSE ${tree})
    run(dpkg-deb --raw-extract ${package} ${tree})
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${built_using}\nDescription:"
      control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    # Unpacked under this build's umask and clock; dpkg-deb only lowers
    # times newer than SOURCE_DATE_EPOCH.
    run(chmod -R u=rwX,go=rX ${tree})
    run(find ${tree} -exec touch -h -d @${epoch} {} +)
    run(dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package})
    file(REMOVE_RECURSE ${tree})
    # The outer ar archive takes its members' modes from files written under
    # the builder's umask: 0644 for all three.
    run(${CPACK_AVXLEVEL_STRIP_NONDETERMINISM}
      --normalizers=+ar --type ar --timestamp ${epoch} ${package})
  elseif(package MATCHES "\\.tar\\.gz$")
    # CPack adds members in directory-listing order, which differs between
    # file systems. GNU tar sorts them, with owner root, normalised modes
    # (directories and executables 0755, other files 0644) and no time
    # stamp or name in the gzip header.
    set(unpacked ${package}.unpacked)
    file(REMOVE_RECURSE ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${unpacked})
    file(GLOB top_level RELATIVE ${unpacked} ${unpacked}/*)
    execute_process(
      COMMAND ${CPACK_AVXLEVEL_TAR} --create --format=gnu --sort=name
        --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX
        --mtime=@${epoch} --directory=${unpacked} ${top_level}
      COMMAND ${CPACK_AVXLEVEL_GZIP} -9 --no-name
      OUTPUT_FILE ${package}.sorted
      RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL "0;0")
      message(FATAL_ERROR "repacking ${package} failed: ${statuses}")
    endif()
    file(RENAME ${package}.sorted ${package})
    file(REMOVE_RECURSE ${unpacked})
  elseif(package MATCHES "\\.zip$")
    # Sorted members, modes 0644/0755, no owner or local-time fields.
    run(${CPACK_AVXLEVEL_STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${package})
  endif()
  # .rpm: rpmbuild does it itself, with the macros set in the spec.
endforeach()
