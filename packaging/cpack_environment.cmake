# Read by cpack before each package generator runs: what every generator and
# the tools it starts (rpmbuild) take their time stamps from.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_AVXLEVEL_SOURCE_DATE_EPOCH}")
endif()
# A .zip records local time: the same instant must give the same bytes in
# every time zone.
set(ENV{TZ} UTC)

# Known only once the binary is linked, so read here rather than at
# configure time: what the .rpm declares it carries of other projects.
if(EXISTS "${CPACK_AVXLEVEL_NOTICES}/rpm-provides")
  file(STRINGS "${CPACK_AVXLEVEL_NOTICES}/rpm-provides" CPACK_RPM_PACKAGE_PROVIDES LIMIT_COUNT 1)
endif()
