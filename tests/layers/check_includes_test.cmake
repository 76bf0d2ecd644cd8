# cmake/check_includes.cmake on a small tree of the layers' folders: it
# passes the includes that run one way, and fails naming each include that
# does not, found beside the source, from the root or in angle brackets.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P check_includes_test.cmake

file(REMOVE_RECURSE ${WORK_DIR})

# Writes a file of the tree: its path, then its lines.
function(put path)
  list(JOIN ARGN "\n" text)
  file(WRITE ${WORK_DIR}/${path} "${text}\n")
endfunction()

function(check expect_pass)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR}
                          -P ${SOURCE_DIR}/cmake/check_includes.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(out "${out}" PARENT_SCOPE)
  if(expect_pass AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the check failed a tree whose includes run one way:\n${out}")
  elseif(NOT expect_pass AND rc EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with wrong includes:\n${out}")
  endif()
endfunction()

# One header per layer, and sources that include only what they may.
put(platform/sysmod.h "")
put(platform/hil.h "#include \"sysmod.h\"")
put(platform/sim/boardsim.h "#include <vector>")
put(platform/sim/model/model.h "#include \"platform/sim/boardsim.h\"" "#include \"platform/sysmod.h\"")
put(platform/sim/store/storage.h "#include \"platform/sim/model/model.h\"")
put(platform/sim/session/session.h "#include \"platform/sim/store/storage.h\"")
put(platform/sim/model/board.cpp "#include \"platform/sim/model/model.h\"" "#include \"platform/hil.h\"")
put(platform/sim/store/storage.cpp "#include \"platform/sim/store/storage.h\"" "#include <string>")
put(platform/sim/session/session.cpp "#include \"platform/sim/session/session.h\"")
put(diag/embedded/embedded_diag.h "#include \"platform/hil.h\"")
put(diag/embedded/corvan2.cpp "#include \"embedded_diag.h\"")
put(analysis/tool_run.cpp "#include \"embedded_diag.h\"" "#include \"platform/sim/session/session.h\"")
put(tools/boardsim/cli.h "#include \"analysis/tool_run.h\"")
put(tests/support/diag_test.h "")
check(ON)

# One wrong include of each kind; the right ones above stay.
set(planted
  "platform/sim/model/board.cpp: #include \"../session/session.h\" (platform/sim/session/session.h: model includes session)"
  "platform/sim/store/storage.cpp: #include <platform/sim/session/session.h> (platform/sim/session/session.h: store includes session)"
  "diag/embedded/corvan2.cpp: #include \"../../platform/sim/registers.h\" (platform/sim/registers.h: tool includes api)"
  "platform/sim/boardsim.h: #include \"model/model.h\" (platform/sim/model/model.h: api includes model)"
  "platform/sim/model/model.h: #include \"embedded_diag.h\" (diag/embedded/embedded_diag.h: model includes tool)"
  "platform/sim/model/model.h: #include \"../../../tests/support/diag_test.h\" (tests/support/diag_test.h belongs to no layer)"
  "platform/sim/session/session.cpp: #include \"../store/storage.h\" (platform/sim/store/storage.h reached by climbing out of platform/sim/session: name it from the root)")
put(platform/sim/registers.h "")
put(platform/sim/model/board.cpp "#include \"platform/sim/model/model.h\"" "#include \"../session/session.h\"")
put(platform/sim/store/storage.cpp "#include \"platform/sim/store/storage.h\""
    "#  include <platform/sim/session/session.h>")
# A ';' on an include line splits the line where CMake reads it.
file(APPEND ${WORK_DIR}/platform/sim/store/storage.cpp "#include <string>  // a;b\n")
put(diag/embedded/corvan2.cpp "#include \"embedded_diag.h\"" "#include \"../../platform/sim/registers.h\"")
put(platform/sim/boardsim.h "#include <vector>" "#include \"model/model.h\"")
put(platform/sim/model/model.h "#include \"platform/sim/boardsim.h\"" "#include \"embedded_diag.h\""
    "#include \"../../../tests/support/diag_test.h\"")
put(platform/sim/session/session.cpp "#include \"platform/sim/session/session.h\"" "#include \"../store/storage.h\"")
check(OFF)
foreach(line ${planted})
  string(FIND "${out}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the check did not name\n  ${line}\nin:\n${out}")
  endif()
endforeach()
# Nothing else: the right includes stay unnamed.
string(REGEX MATCHALL "\n    [^\n]*#include" named "${out}")
list(LENGTH named count)
list(LENGTH planted expected)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "the check named ${count} includes, not the ${expected} planted:\n${out}")
endif()
message(STATUS "the check names each of the ${expected} wrong includes, and only those")
