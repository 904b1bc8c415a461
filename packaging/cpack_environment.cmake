# Read by cpack before each package generator runs: what every generator and
# the tools it starts (rpmbuild) take their time stamps from.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_AVXLEVEL_SOURCE_DATE_EPOCH}")
endif()
# A .zip records local time: the same instant must give the same bytes in
# every time zone.
set(ENV{TZ} UTC)
