# The version is written by hand in project() alone. The changelogs are
# written by hand too, so their newest entry must name that version: a
# release whose changelog speaks of another one stops here.

# The Debian changelog's first line: "avxlevel (VERSION) DISTRIBUTION; ...".
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog newest LIMIT_COUNT 1)
string(REGEX MATCH "^avxlevel \\(([^)]*)\\)" match "${newest}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR
    "packaging/debian/changelog: the newest entry is for version '${CMAKE_MATCH_1}', "
    "but the project's version is ${PROJECT_VERSION}; add an entry for it")
endif()

# The RPM changelog's first line: "* DAY MON DD YYYY NAME <ADDRESS> - VERSION-RELEASE".
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/rpm/changelog newest LIMIT_COUNT 1)
string(REGEX MATCH " - ([^ ]*)$" match "${newest}")
set(rpm_version "${PROJECT_VERSION}-${AVXLEVEL_RPM_RELEASE}")
if(NOT CMAKE_MATCH_1 STREQUAL rpm_version)
  message(FATAL_ERROR
    "packaging/rpm/changelog: the newest entry is for '${CMAKE_MATCH_1}', "
    "but the package is ${rpm_version}; add an entry for it")
endif()
