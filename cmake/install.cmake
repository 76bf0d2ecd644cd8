# Manual pages, installed compressed as Debian lays them out (gzip -9n: no
# name or time stamp, so the same page packs to the same bytes), and the
# links that let `man NAME` open a page under each of its names.

# Installs a symbolic link at DEST (relative to the install prefix) that
# points at TARGET, a path relative to the link's folder. file(CREATE_LINK)
# fails loudly, copes with blanks in the prefix and replaces an older link;
# the manifest lets an uninstall find the links too.
function(diag_install_symlink target dest)
  install(CODE "
    set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dest}\")
    cmake_path(ABSOLUTE_PATH _link NORMALIZE)
    cmake_path(GET _link PARENT_PATH _folder)
    file(MAKE_DIRECTORY \"\${_folder}\")
    message(STATUS \"Installing: \${_link} -> ${target}\")
    file(CREATE_LINK ${target} \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")")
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
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  foreach(name ${ARGN})
    diag_install_symlink(${page}.gz ${CMAKE_INSTALL_MANDIR}/man1/${name}.1.gz)
  endforeach()
endfunction()
