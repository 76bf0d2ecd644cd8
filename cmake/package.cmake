# The Debian package of a host build on the simulated board: what the
# install lays out (embedded_diag, its four command links, boardsim and both
# man pages), under /usr. `cpack` in the build folder makes it.
set(DIAG_PACKAGE_VERSION 0.1.0 CACHE STRING "Version of the Debian package")
set(DIAG_PACKAGE_MAINTAINER "Embedded diagnostics developers <embedded-diag@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME embedded-diag)
set(CPACK_PACKAGE_VERSION ${DIAG_PACKAGE_VERSION})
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

# dpkg-shlibdeps (dpkg-dev) names the libraries the programs were linked
# against; without it, the ones a host build links: embedded_diag carries
# its C++ runtime, boardsim does not.
find_program(DIAG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DIAG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
