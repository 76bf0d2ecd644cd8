# Includes run one way: boardsim's CLI, then the analysis, then the tool and
# the simulator; in the simulator, the session, then the store, then the
# model, then the board's API and records at platform/sim/. A source may
# include a header of its own layer or of one listed under it; the tool and
# the simulator include nothing of each other (the tool sees only platform/'s
# two declaration headers, which belong to no layer).
#
# The build holds most of this already: each library puts only its own
# headers on its users' include path. What the compiler finds without that
# path, a quoted include found beside the source ("../session/session.h"),
# only this check holds. So every include is resolved as the compiler
# would: a quoted one beside the source first, then, like an angle one,
# from the repository root (where every library's headers stand at their
# paths) or the tool's folder. An include that resolves to no file of the
# repository is a system header's. A header is named from the root, never
# by climbing out of the source's folder.
#
#   cmake -DSOURCE_DIR=<repo> -P cmake/check_includes.cmake
#
# Fails naming every include that runs the wrong way.

# A layer, and the layers its sources may include besides their own.
set(layer_names cli analysis session store model api tool)
set(cli_dir tools/boardsim)
set(cli_uses analysis session store model api tool)
set(analysis_dir analysis)
set(analysis_uses session store model api tool)
set(session_dir platform/sim/session)
set(session_uses store model api)
set(store_dir platform/sim/store)
set(store_uses model api)
set(model_dir platform/sim/model)
set(model_uses api)
set(api_dir platform/sim)
set(api_uses)
set(tool_dir diag/embedded)
set(tool_uses)
# Every layer may include the platform's declaration headers, in this folder.
set(platform_dir platform)
# Where an include that is not beside its source is looked for, from the
# repository root: the root itself, and the tool's folder, which the tool
# puts on its users' path.
set(include_roots . diag/embedded)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_includes: -DSOURCE_DIR=<the repository> is needed")
endif()

# The layer a folder (relative to the repository) is, or "".
function(layer_of dir out)
  set(found "")
  foreach(l ${layer_names})
    if(dir STREQUAL "${${l}_dir}")
      set(found ${l})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The file of the repository that an include names, relative to the root,
# or "" when it names none (a system header). `from` is the including
# source's folder, `angle` whether the include is <...>.
function(resolve_include from header angle out)
  set(candidates)
  if(NOT angle)
    list(APPEND candidates "${from}/${header}")
  endif()
  foreach(root ${include_roots})
    list(APPEND candidates "${root}/${header}")
  endforeach()
  set(found "")
  foreach(c ${candidates})
    cmake_path(SET path NORMALIZE "${c}")
    if(NOT path MATCHES "^\\.\\./" AND EXISTS "${SOURCE_DIR}/${path}"
       AND NOT IS_DIRECTORY "${SOURCE_DIR}/${path}")
      set(found "${path}")
      break()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(wrong)
set(checked 0)
foreach(l ${layer_names})
  file(GLOB sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${${l}_dir}/*.h ${SOURCE_DIR}/${${l}_dir}/*.cpp ${SOURCE_DIR}/${${l}_dir}/*.def)
  foreach(src ${sources})
    math(EXPR checked "${checked} + 1")
    get_filename_component(from "${src}" DIRECTORY)
    file(STRINGS ${SOURCE_DIR}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
        continue()  # the rest of a line that a ';' split
      endif()
      set(header "${CMAKE_MATCH_2}")
      set(angle OFF)
      set(text "\"${header}\"")
      if(CMAKE_MATCH_1 STREQUAL "<")
        set(angle ON)
        set(text "<${header}>")
      endif()
      resolve_include("${from}" "${header}" ${angle} file)
      if(file STREQUAL "")
        continue()  # a system header
      endif()
      get_filename_component(hdir "${file}" DIRECTORY)
      layer_of("${hdir}" target)
      set(why "")
      if(target STREQUAL "")
        if(NOT hdir STREQUAL "${platform_dir}")
          set(why "${file} belongs to no layer")
        endif()
      elseif(NOT target STREQUAL l)
        list(FIND ${l}_uses ${target} at)
        if(at LESS 0)
          set(why "${file}: ${l} includes ${target}")
        endif()
      endif()
      if(why STREQUAL "" AND header MATCHES "(^|/)\\.\\.(/|$)")
        set(why "${file} reached by climbing out of ${from}: name it from the root")
      endif()
      if(NOT why STREQUAL "")
        list(APPEND wrong "${src}: #include ${text} (${why})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_includes: no source found under ${SOURCE_DIR}")
endif()
if(wrong)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "includes that run the wrong way:\n  ${text}")
endif()
message(STATUS "includes run one way: ${checked} sources")
