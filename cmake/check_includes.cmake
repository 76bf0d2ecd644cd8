# Includes run one way: boardsim's CLI, then the analysis, then the tool and
# the simulator; in the simulator, the session, then the store, then the
# model, then the board's API and records at platform/sim/. A source may
# include a header of its own layer or of one listed under it; the tool and
# the simulator include nothing of each other (the tool sees only platform/'s
# two declaration headers, which belong to no layer).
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

set(wrong)
set(checked 0)
foreach(l ${layer_names})
  file(GLOB sources RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/${${l}_dir}/*.h ${SOURCE_DIR}/${${l}_dir}/*.cpp ${SOURCE_DIR}/${${l}_dir}/*.def)
  foreach(src ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${SOURCE_DIR}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      get_filename_component(hdir "${header}" DIRECTORY)
      if(hdir STREQUAL "")
        continue()  # a header beside the source
      endif()
      layer_of("${hdir}" target)
      if(target STREQUAL "" OR target STREQUAL l)
        continue()
      endif()
      list(FIND ${l}_uses ${target} at)
      if(at LESS 0)
        list(APPEND wrong "${src}: #include \"${header}\" (${l} includes ${target})")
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
