# Debian's build flags, as its packages are built with: dpkg-buildflags
# with every hardening feature (stack protector, fortified functions,
# relocations read-only and bound at load) and its reproducible-build
# flags. They are asked for in the source folder, so that its paths are
# written relative to it into the programs. DEB_BUILD_MAINT_OPTIONS and
# DEB_*FLAGS_* from the environment change them as Debian documents; a
# change takes a new configure.
if(CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "DIAG_DEBIAN_BUILDFLAGS=ON is for the host's own build, not a cross build")
endif()
find_program(DIAG_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DIAG_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "DIAG_DEBIAN_BUILDFLAGS=ON needs dpkg-buildflags: scripts/deps.sh installs dpkg-dev")
endif()

function(diag_debian_flags name out)
  # The environment's options come after, so that they can take one back.
  set(options "hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${options}"
            ${DIAG_DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

diag_debian_flags(CPPFLAGS cppflags)
diag_debian_flags(CXXFLAGS cxxflags)
diag_debian_flags(LDFLAGS ldflags)
message(STATUS "Debian build flags: ${cppflags} ${cxxflags}; linker: ${ldflags}")
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${ldflags}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${ldflags}")
