# The Debian package of a build on the simulated board: what the install
# lays out (embedded_diag, its command links, boardsim, the manual pages and
# their links, the copyright and the changelog), under /usr. A host build
# packs for the host's architecture, a PowerPC cross build for the board's;
# `cpack --preset host` or `cpack --preset ppc` makes it.
set(DIAG_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the package, after the project version")
set(DIAG_PACKAGE_MAINTAINER "Embedded diagnostics developers <embedded-diag@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(DIAG_PACKAGE_NAME embedded-diag)
set(DIAG_PACKAGE_VERSION ${PROJECT_VERSION}-${DIAG_PACKAGE_RELEASE})

# The changelog is written by hand; its newest entry must be this version.
set(changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^${DIAG_PACKAGE_NAME} \\(([^)]*)\\)" OR
   NOT CMAKE_MATCH_1 STREQUAL DIAG_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is not ${DIAG_PACKAGE_NAME} "
                      "(${DIAG_PACKAGE_VERSION}): ${newest}")
endif()

set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DIAG_PACKAGE_NAME})
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${changelog} ${changelog_gz}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${DIAG_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DIAG_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT ${DIAG_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DIAG_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "switch board diagnostics and VPD maintenance, on a simulated board")
set(CPACK_PACKAGE_DESCRIPTION
    "The diagnostic and VPD maintenance tool of an embedded switch board: the
board self-test (embeddedDiag), a dump and a rewrite of the board's vital
product data (vpdRead, vpdWrite) and the Ethernet port select of Corvan
boards (corvanEnetSel), all one executable reached through four links.
This build runs on simulated boards kept in folders, which the boardsim
tool creates, inspects, changes and seeds from field dumps.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The debugging information stays in the build folder.
set(CPACK_STRIP_FILES ON)

if(CMAKE_CROSSCOMPILING)
  # The cross build links its programs statically: no library to depend on.
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE powerpc)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(overrides lintian-overrides static.lintian-overrides)
else()
  set(overrides lintian-overrides)
  # dpkg-shlibdeps (dpkg-dev) names the libraries the programs were linked
  # against; without it, the ones a host build links: embedded_diag carries
  # its C++ runtime, boardsim does not.
  find_program(DIAG_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DIAG_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

# The tags of Debian's checker that do not apply to this package, each with
# its reason.
set(overrides_file ${CMAKE_BINARY_DIR}/packaging/${DIAG_PACKAGE_NAME})
file(WRITE ${overrides_file} "")
foreach(part ${overrides})
  set(part ${CMAKE_SOURCE_DIR}/packaging/${part})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part})
  file(READ ${part} text)
  file(APPEND ${overrides_file} "${text}")
endforeach()
install(FILES ${overrides_file} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)

include(CPack)
