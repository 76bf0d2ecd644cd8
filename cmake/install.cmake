# What the install lays out beyond install(TARGETS) and install(FILES):
# the programs' links, the stripped programs' .comment, and the manual
# pages, installed compressed as Debian lays them out (gzip -9n: no name or
# time stamp, so the same page packs to the same bytes) with the links that
# let `man NAME` open a page under each of its names.

# `installable` builds what the install lays out (the programs, their
# manual pages, the documents) and nothing else, so that `cmake --install`
# works after it without the tests being built: scripts/run-default.sh
# builds it. Each rule below that installs a build output adds its target.
add_custom_target(installable)

# Install code that sets _entry to where DEST (relative to the install
# prefix, or absolute) is installed, as the manifest names it, and _path to
# the same under DESTDIR, where the file is written.
function(diag_install_path_code dest out)
  set(${out} "
    set(_entry \"${dest}\")
    if(NOT IS_ABSOLUTE \"\${_entry}\")
      set(_entry \"\${CMAKE_INSTALL_PREFIX}/\${_entry}\")
    endif()
    cmake_path(ABSOLUTE_PATH _entry NORMALIZE)
    set(_path \"\$ENV{DESTDIR}\${_entry}\")" PARENT_SCOPE)
endfunction()

# Installs a symbolic link at DEST that points at TARGET, a path relative to
# the link's folder. file(CREATE_LINK) fails loudly, copes with blanks in
# the prefix and replaces an older link; the manifest lists the link as it
# lists the files, without DESTDIR, so that an uninstall finds it too.
function(diag_install_symlink target dest)
  diag_install_path_code(${dest} where)
  install(CODE "${where}
    cmake_path(GET _path PARENT_PATH _folder)
    file(MAKE_DIRECTORY \"\${_folder}\")
    message(STATUS \"Installing: \${_path} -> ${target}\")
    file(CREATE_LINK ${target} \"\${_path}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_entry}\")")
endfunction()

# Installs the program of TARGET into CMAKE_INSTALL_BINDIR. A stripped
# install (cpack, cmake --install --strip) also drops the compiler's notes
# in .comment, as Debian's own strip step does.
function(diag_install_program target)
  add_dependencies(installable ${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  diag_install_path_code(${CMAKE_INSTALL_BINDIR}/${target} where)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)${where}
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${_path}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()

# diag_manpage(SOURCE [NAME...]): the section 1 page SOURCE, and a link to it
# for each NAME, which the page's NAME section must list.
function(diag_manpage source)
  cmake_path(GET source FILENAME page)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE source)
  file(STRINGS ${source} lines)
  list(FIND lines ".SH NAME" at)
  math(EXPR at "${at} + 1")
  list(GET lines ${at} whatis)
  foreach(name ${ARGN})
    if(NOT whatis MATCHES "(^|[ ,])${name}[ ,]")
      message(FATAL_ERROR "${source}: its NAME line does not list ${name}")
    endif()
  endforeach()

  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${source} ${gz}
    DEPENDS ${source}
    VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${page}" target)
  add_custom_target(${target} ALL DEPENDS ${gz})
  add_dependencies(installable ${target})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  foreach(name ${ARGN})
    diag_install_symlink(${page}.gz ${CMAKE_INSTALL_MANDIR}/man1/${name}.1.gz)
  endforeach()
endfunction()
