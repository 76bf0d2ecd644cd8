# The Debian package of a build on the simulated board: what the install
# lays out (embedded_diag, its command links, boardsim, the manual pages and
# their links, the copyright and the changelog), under /usr. A host build
# packs for the host's architecture, a PowerPC cross build for the board's;
# `cpack --preset package` (of build/host) or `cpack --preset package-ppc`
# (of build/ppc) makes it. Two packs of one commit are the same bytes: the
# packed files carry the time of the changelog's newest entry.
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

# Every time in the package is the newest entry's date, unless
# SOURCE_DATE_EPOCH is set when cpack runs.
file(STRINGS ${changelog} signature REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" newest_date "${signature}")
execute_process(COMMAND date -u -d "${newest_date}" +%s
  OUTPUT_VARIABLE DIAG_CHANGELOG_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT DIAG_CHANGELOG_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog: the newest entry's date '${newest_date}' is no date")
endif()
# DIAG_PACKING tells the install rules that a package is being packed: the
# files that only a package has (its changelog, its lintian overrides) go
# in then, and not into a plain install.
set(package_time ${CMAKE_BINARY_DIR}/packaging/package_time.cmake)
file(WRITE ${package_time}
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  set(ENV{SOURCE_DATE_EPOCH} ${DIAG_CHANGELOG_EPOCH})\n"
  "endif()\n"
  "set(ENV{DIAG_PACKING} 1)\n")
set(CPACK_PROJECT_CONFIG_FILE ${package_time})

# Installs FILE into DEST only while a package is packed.
function(diag_install_package_file file dest)
  cmake_path(GET file FILENAME name)
  diag_install_path_code(${dest} where)
  install(CODE "if(DEFINED ENV{DIAG_PACKING})${where}
      file(INSTALL DESTINATION \"\${_entry}\" TYPE FILE FILES \"${file}\")
    endif()")
endfunction()

# CPack counts each link as the file it points at, and the four command
# links as four more programs: the package's Installed-Size is set again,
# after the pack, to what the package unpacks to.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_installed_size.cmake)

set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${changelog} ${changelog_gz}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
add_dependencies(installable package_changelog)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
diag_install_package_file(${changelog_gz} ${CMAKE_INSTALL_DOCDIR})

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
  # against; without it, the ones a host build links: both programs carry
  # their C++ runtime and need only the C library, except under the
  # sanitizers, which keep the shared runtime and bring their own.
  find_program(DIAG_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DIAG_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  elseif(DIAG_SANITIZE)
    message(FATAL_ERROR "the package of a sanitizer build takes its Depends from dpkg-shlibdeps: "
                        "install dpkg-dev (scripts/deps.sh)")
  else()
    # At least the C library the programs were linked against.
    execute_process(COMMAND getconf GNU_LIBC_VERSION OUTPUT_VARIABLE libc
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(libc MATCHES "^glibc ([0-9.]+)$")
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${CMAKE_MATCH_1})")
    else()
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
    endif()
  endif()
endif()

# The tags of Debian's checker that do not apply to this package, each with
# its reason: the comment lines just above it.
set(overrides_file ${CMAKE_BINARY_DIR}/packaging/${DIAG_PACKAGE_NAME})
file(WRITE ${overrides_file} "")
foreach(part ${overrides})
  set(part ${CMAKE_SOURCE_DIR}/packaging/${part})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${part})
  file(STRINGS ${part} lines)
  set(reason OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#")
      set(reason ON)
    elseif(line MATCHES "^[ \t]*$")
      set(reason OFF)
    elseif(NOT reason)
      message(FATAL_ERROR "${part}: the override '${line}' has no reason in a comment above it")
    endif()
  endforeach()
  file(READ ${part} text)
  file(APPEND ${overrides_file} "${text}")
endforeach()
diag_install_package_file(${overrides_file} ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)

include(CPack)
