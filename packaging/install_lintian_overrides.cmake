# Run by cpack while it installs the project into its staging folder for
# each generator. The lintian override means something only inside a .deb,
# so it goes there and nowhere else: not into a plain `cmake --install`, the
# .rpm or the .tar.gz.
if(CPACK_GENERATOR STREQUAL "DEB")
  file(INSTALL ${CPACK_AVXLEVEL_LINTIAN_OVERRIDES}
    # file(INSTALL) puts the staging folder (DESTDIR) in front by itself.
    DESTINATION "${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides"
    RENAME avxlevel
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
